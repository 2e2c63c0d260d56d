/* libxldl: Tarrow's download engine, a C library over libaria2.
 *
 * Handles are 32-bit; 0 means none. Every function returns at once: the work is done by
 * one engine thread that owns the transfers, and a query copies the latest known state,
 * which is published at least every 200 ms while data moves. Calls before XL_Init or
 * after XL_UnInit fail softly (return 0); nothing is thrown.
 *
 * A file is written as NAME.tarrow-part beside its final name, with its resume state
 * (NAME.tarrow-part.aria2) and what identified the remote file when it was started
 * (NAME.tarrow-part.id: its length, ETag and Last-Modified). Starting a task with IsResume
 * continues such a partial file only when the server still offers the same file (same
 * length, and the same ETag, or Last-Modified when there is no ETag; never when the server
 * names neither); anything else (another version of the file, a resume state that cannot
 * be read) is thrown away and the file is started over. A task created with IsResume reports the amount its partial file holds
 * from its first query on.
 *
 * Where the file system can (fallocate), a file of 5 MiB or more has its whole length
 * reserved as it starts: the partial file has its final length from then on, and a disk
 * without room for it fails the task at once with XL_FAIL_DISK_FULL, before any byte.
 *
 * One version of a file: every request of a download asks for the version the first answer
 * named (If-Match with its strong ETag, else If-Unmodified-Since with its Last-Modified),
 * and every answer's range and length must agree with it. A file that changes on the
 * server during the download is started over as its new version (XL_FAIL_REMOTE_CHANGED
 * when it keeps changing); a file is finished only at the length the server announced.
 *
 * One owner per file: a task holds an exclusive lock (flock) on its partial file from its
 * first start until it has ended, across processes, also while paused. A task started for
 * a destination that another task holds fails at once with XL_FAIL_FILE_BUSY and leaves
 * the other's files as they are. A killed process's locks are free at once.
 *
 * Forgetting: a task that has finished, failed or been deleted reports that end to one
 * query; afterwards its handle is unknown (queries return 0, other calls 0) and the engine
 * keeps nothing of it. Tasks started run at once: the engine queues none behind others.
 *
 * Testing aid: TARROW_ENGINE_STALL_SECONDS (1 to 3600, read by XL_Init) replaces the 60 s
 * of XL_FAIL_TIMEOUT and XL_FAIL_TOO_SLOW.
 *
 * Task-creation record (26564 bytes, packed, little-endian, UTF-16LE texts ending in a
 * zero unit): szTaskUrl at 4 (4168 bytes), szRefUrl at 4172, szCookies at 8340 (8192),
 * szFilename at 16532 (520), szSavePath at 17572 (520), DisableAutoRename at 18364 and
 * IsResume at 18368 (32-bit booleans). Other fields are read as reserved.
 *
 * Task-status record (1429 bytes, packed): stat at 0, fail_code at 4, szFilename at 8
 * (520 bytes), nTotalSize at 1048 and nTotalDownload at 1056 (64-bit), fPercent at 1064
 * (32-bit float, 1.0 when complete), nSrcTotal at 1072 and nSrcUsing at 1076
 * (connections allowed and open), nSpeed at 1152 (bytes per second). Other bytes are
 * left as they are.
 */
#ifndef TARROW_XLDL_H
#define TARROW_XLDL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* stat values */
#define XL_STAT_FAILED 1      /* see fail_code */
#define XL_STAT_PAUSED 2      /* created and not started yet, or paused */
#define XL_STAT_DOWNLOADING 3
#define XL_STAT_FINISHED 4    /* the file is complete under szFilename */
#define XL_STAT_WAITING 5     /* queued behind other downloads */

/* fail_code values. 1 to 32 are the transfer errors of the underlying engine: */
#define XL_FAIL_NONE 0
#define XL_FAIL_UNKNOWN 1            /* unknown error, or the connection was refused */
#define XL_FAIL_TIMEOUT 2            /* no data for 60 s */
#define XL_FAIL_NOT_FOUND 3          /* the resource was not found (404, 410) */
#define XL_FAIL_TOO_SLOW 5           /* under 1 KiB/s over 60 s */
#define XL_FAIL_NETWORK 6            /* a network problem */
#define XL_FAIL_CANNOT_RESUME 8      /* the server cannot resume a partial download */
#define XL_FAIL_DISK_FULL 9          /* not enough disk space */
#define XL_FAIL_FILE_EXISTS 13       /* the file exists already */
#define XL_FAIL_FILE_OPEN 16         /* the file could not be created or opened */
#define XL_FAIL_FILE_IO 17           /* reading or writing the file failed */
#define XL_FAIL_NAME_RESOLUTION 19   /* the host name could not be resolved */
#define XL_FAIL_HTTP_RESPONSE 22     /* a bad answer: 403, 429 and other refusals end here */
#define XL_FAIL_TOO_MANY_REDIRECTS 23
#define XL_FAIL_AUTHORIZATION 24     /* the server wants authorisation */
#define XL_FAIL_SERVICE_UNAVAILABLE 29
#define XL_FAIL_REMOVED 31           /* the task was deleted with XL_DeleteTask */
#define XL_FAIL_CHECKSUM 32
/* and the engine's own: */
#define XL_FAIL_NO_SAVE_FOLDER 100   /* szSavePath is empty */
#define XL_FAIL_SAVE_FOLDER 101      /* the save folder cannot be created or is not a folder */
#define XL_FAIL_BAD_ADDRESS 102      /* szTaskUrl is empty or not an http(s) address, or the
                                        server redirects to another scheme (ftp:, file:, ...) */
#define XL_FAIL_MOVE_INTO_PLACE 103  /* the complete file could not be given its final name */
#define XL_FAIL_FILE_BUSY 104        /* the file is being downloaded by another task, of this
                                        process or another: nothing of it was touched */
#define XL_FAIL_REMOTE_CHANGED 105   /* the file kept changing on the server during the
                                        download; its partial file is kept */
#define XL_FAIL_LENGTH_MISMATCH 106  /* the server sent a file of another length than it
                                        announced; nothing of it is kept */
/* Other transfer error numbers (7, 10-12, 14, 15, 18, 20, 21, 25-28, 30) may appear as
   the underlying engine reports them; 4 never does (a missing file is 3). Dropped
   connections and passing server errors (5xx) are retried before a task fails. */

/* Starts the engine thread and returns without waiting for the transfer engine to be set
   up (tasks may be created and started at once). Nonzero on success (also when already
   running). Should the transfer engine fail to set up, each task fails when it would start
   transferring (XL_FAIL_UNKNOWN). */
int32_t XL_Init(void);
/* Stops every transfer, saves what is needed to resume them, and ends the engine thread.
   Nonzero on success. */
int32_t XL_UnInit(void);
/* Reads a task-creation record (the engine keeps a copy) and returns a new task handle in
   state XL_STAT_PAUSED, or 0 when the engine is not running or the record is null. */
int32_t XL_CreateTask(const void* task_params);
/* Starts, or continues where it stopped. Nonzero when the handle is known. */
int32_t XL_StartTask(int32_t task);
/* Pauses (stat 2), saving the resume state. Nonzero when the handle is known. */
int32_t XL_StopTask(int32_t task);
/* Stops the transfer and removes its partial file and resume state (a completed file is
   never removed). The next query reports stat 1 with XL_FAIL_REMOVED; a task that had
   ended already keeps its end. */
int32_t XL_DeleteTask(int32_t task);
/* Copies the task's latest state into a task-status record; nonzero when filled. A final
   state (stat 1 or 4) is reported once; the handle is unknown afterwards. */
int32_t XL_QueryTaskInfoEx(int32_t task, void* task_info);

/* Beyond the seven above, optional for callers (look it up by name):
   Adds a further address (UTF-16LE, ending in a zero unit, at most 2084 units) of the
   same file to a task that has not been started yet; at most 15 such lines. The task's
   connections are spread over all its lines; a line that fails, refuses or stalls is
   dropped for that download. The task starts as soon as its own address answers (or, when
   that fails or keeps silent for 3 s, the first line that offers the file), without waiting
   for slower lines; the others join the transfer as they answer. A line is used beside another only when both
   name the same version (length, and ETag or Last-Modified): one that names another
   version, or none, is never mixed in. A task with cookies uses only
   lines of its own address's scheme, host and port, so the cookies go nowhere else.
   Nonzero when added; 0 for an
   unknown or started task, an empty address, or too many lines. */
int32_t XL_AddTaskUrl(int32_t task, const void* url_utf16);

#ifdef __cplusplus
}
#endif

#endif /* TARROW_XLDL_H */
