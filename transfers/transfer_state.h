#pragma once
// The states a download goes through, the same for this machine's engine and for an aria2
// daemon, and why one is held (a problem). The window and the terminal each word these in
// their own texts; nothing here is shown as it is.

#include "ground/gbk_text.h"

#include <cstdint>

enum class TransferState {
    waiting,    // wants to transfer and waits for a place in the queue ("等待中")
    starting,   // has a place: its address is being asked for, or its task made
    running,    // transferring ("下载中")
    paused,     // held: by the user, or after a problem (see TransferView::problem); takes no place
    elsewhere,  // another live program runs it; never started here while that program lives
    blocked,    // cannot be made or started here (no engine, engine did not start); takes no place
    finished,   // complete on disk with the expected size; leaves the list
    deleted,    // deleted by the user (partial file removed); leaves the list
};

// Why a download is paused or blocked, or what it ended with. `none` for an ordinary pause.
enum class ProblemKind {
    none,
    no_engine,           // the engine library or one of its functions is missing (detail: why)
    engine_init_failed,  // XL_Init failed
    create_failed,       // XL_CreateTask gave no task
    start_failed,        // XL_StartTask refused the task
    engine_failed,       // the engine ended the task failed (code: its fail code)
    size_mismatch,       // finished, but the file on disk has another size (code unused; detail says)
    no_address,          // the service gave no download line now (detail: its answer)
    gone_from_drive,     // the service says the file is no longer on the drive (detail: its answer)
    daemon_error,        // the aria2 daemon refused or failed the task (code: aria2's, detail: its words)
    daemon_down,         // the daemon did not answer or refused the secret (detail: the cause)
    paused_remotely,     // another front-end paused the daemon's task
    list_unwritable,     // the list file could not be changed: the download is not started
    bad_path,            // the save folder or name cannot be used (detail: a message naming it)
};

struct TransferProblem {
    ProblemKind kind = ProblemKind::none;
    std::int32_t code = 0;  // the engine's or aria2's code, when the kind has one
    Text detail;            // GBK; what the service, the daemon or the file system said

    explicit operator bool() const { return kind != ProblemKind::none; }
    bool operator==(const TransferProblem&) const = default;
};

// The text every road shows for a download that failed or was deleted (GBK):
// "NAME 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：CODE".
Text failure_message(const Text& name, int code);
