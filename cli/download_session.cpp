/*
 * Downloads files with the engine while keeping them in the download list. download_and_keep
 * writes every job into the list, unpausing it if it is already there, before the engine starts.
 * The callback it gives run_downloads removes a complete file from the list and marks any other
 * outcome paused. The engine is shut down after the run, and the exit status is paused on Ctrl-C,
 * failed when any file failed, else ok.
 */
#include "cli/download_session.h"

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "cli/session_start.h"
#include "engine_binding/download_engine.h"
#include "ground/text.h"
#include "platform/system/settings.h"
#include "transfers/download_list.h"
#include "transfers/download_queue.h"

#include <cstdio>

namespace {

// Only a warning: the downloads go on when the list cannot be written.
void warn_unsaved(const DownloadList& list) {
    std::fprintf(stderr, "tarrow-cli: warning: the download list %s could not be written\n", list.file().c_str());
}

}  // namespace

int download_and_keep(const SignedIn& session, const std::vector<FileJob>& jobs) {
    DownloadEngine engine;
    if (!engine.available()) {
        std::fprintf(stderr, "tarrow-cli: the download engine %s cannot be used: %s\n", engine.library_path().c_str(),
                     engine.missing().c_str());
        return kExitFailed;
    }
    DownloadList list;
    const LoadedDownloads loaded = list.load();
    if (loaded.skipped_lines > 0) {
        std::fprintf(stderr, "tarrow-cli: warning: %d unreadable line(s) of the download list were kept aside in %s\n",
                     loaded.skipped_lines, loaded.kept_aside.c_str());
    }
    bool saved = true;
    for (const FileJob& job : jobs) {
        // A record is found by drive path and folder together, so the same file into another
        // folder is a separate record.
        if (const auto at = list.find(job.drive_path, job.folder)) {
            // The call comes before `&& saved`, so every job is still written after an earlier
            // write failed.
            saved = list.set_paused(*at, false) && saved;
        } else {
            saved = list.add(DownloadRecord{job.drive_path, job.name, job.folder, job.line, false}) && saved;
        }
    }
    if (!saved) warn_unsaved(list);

    // Installed before the engine starts, so any Ctrl-C from here on is read as a pause request.
    install_interrupt_handler();
    if (engine.XL_Init() == 0) {
        std::fprintf(stderr, "tarrow-cli: the download engine did not start\n");
        return kExitFailed;
    }
    ProgressBoard board(stdout, ProgressBoard::is_terminal(stdout));
    const platform::Settings settings;
    int complete = 0, failed = 0;
    // A paused file is counted neither complete nor failed.
    const auto ended = [&](std::size_t i, const FileResult& result) {
        const auto at = list.find(jobs[i].drive_path, jobs[i].folder);
        bool ok = true;
        if (result.outcome == FileOutcome::Complete) {
            ++complete;
            if (at) ok = list.remove(*at);
        } else {
            // Kept, and paused so that the windows do not start it on their own.
            if (result.outcome == FileOutcome::Failed) ++failed;
            if (at) ok = list.set_paused(*at, true);
        }
        if (!ok) warn_unsaved(list);
    };
    (void)run_downloads(engine, session.config, jobs, max_downloads(settings), board, ended);
    // Reached on interruption too, since run_downloads returns once it has stopped the running
    // tasks.
    engine.XL_UnInit();  // saves the resume state of every stopped file

    // The interrupt decides first: a run with failed files that was stopped by Ctrl-C still exits
    // paused.
    if (interrupted()) {
        std::printf("paused: %d of %zu file(s) complete; `tarrow-cli resume` continues the rest\n", complete,
                    jobs.size());
        return kExitPaused;
    }
    if (failed > 0) {
        std::fprintf(stderr, "tarrow-cli: %d of %zu file(s) failed; `tarrow-cli resume` tries them again\n", failed,
                     jobs.size());
        return kExitFailed;
    }
    std::printf("%d file(s) complete\n", complete);
    return kExitOk;
}
