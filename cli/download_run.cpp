/*
 * Runs a list of files through the download engine, at most `limit` at a time. Each pass of the
 * loop in run_downloads starts the indexes due_to_start gives. start_file asks for the file's
 * address and creates an engine task. The pass then polls every running task, and a finished one
 * is checked on disk by check_complete. Every file ends through one lambda, which stores its
 * result, closes its progress line and calls the caller's callback. On Ctrl-C the running tasks
 * are stopped and reported paused, and the waiting ones keep their default paused result.
 */
#include "cli/download_run.h"

#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "engine_binding/download_engine.h"
#include "engine_binding/task_records.h"
#include "ground/text.h"
#include "service/download_lines.h"
#include "transfers/download_queue.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// The task states this loop acts on; any other state the engine reports counts as still running,
// so the file's line is shown.
constexpr std::int32_t kFailed = 1, kFinished = 4;

// Per-job slot, indexed like `jobs`; `task` stays 0 until the engine takes the file.
struct Running {
    std::int32_t task = 0;
    std::unique_ptr<TaskParams> params;  // the engine keeps a copy; ours lives while the task does
    ProgressSnapshot last;
};

// The name comes from the caller's earlier snapshot, so the line keeps the job's own name while
// sizes and speed follow the engine.
ProgressSnapshot snapshot_of(const TaskInfo& info, const std::string& name) {
    ProgressSnapshot s;
    s.name = name;
    s.total = info.nTotalSize();
    s.done = info.nTotalDownload();
    s.speed = info.nSpeed();
    return s;
}

// Asks for the file's addresses and hands line `job.line` to the engine; 0 and a message
// when there is no such line.
std::int32_t start_file(DownloadEngine& engine, const ServiceConfig& config, const FileJob& job, Running& running,
                        std::string& message) {
    // Asked here, just before the task is created, rather than when the jobs were built.
    const DownloadLines lines = locate_download(config, job.drive_path);
    if (lines.urls.empty()) {
        message = "the service gave no download line: " +
                  (lines.answer.empty() ? std::string("no answer") : ansi_to_utf8(lines.answer));
        return 0;
    }
    if (static_cast<std::size_t>(job.line) > lines.urls.size()) {
        message = "there is no download line " + std::to_string(job.line) + " (the file has " +
                  std::to_string(lines.urls.size()) + ")";
        return 0;
    }
    running.params = std::make_unique<TaskParams>();
    // Always resume: a partial file left by a pause, a crash or the windows goes on.
    if (running.params->build(lines.urls[static_cast<std::size_t>(job.line - 1)], job.name, job.folder, std::nullopt,
                              std::nullopt, false, true, true) == nullptr) {
        message = "out of memory";
        return 0;
    }
    // A zero from either call counts as refusal, and the caller ends the file as failed with this
    // message.
    const std::int32_t task = engine.XL_CreateTask(running.params->address());
    if (task == 0 || engine.XL_StartTask(task) == 0) {
        message = "the download engine did not take the file";
        return 0;
    }
    return task;
}

// Complete only when the file on disk has the size the listing and the server gave.
FileResult check_complete(const FileJob& job, const TaskInfo& info) {
    FileResult result;
    // The engine's final name is used when it gives one, since the file on disk may carry a name
    // other than the job's.
    const Text final_name = info.szFilename().empty() ? job.name : info.szFilename();
    const std::filesystem::path file =
        std::filesystem::path(ansi_to_utf8(job.folder)) / std::filesystem::path(ansi_to_utf8(final_name));
    std::error_code ec;
    // On error the value is meaningless; the `ec` branch below is tested first, so it is never
    // compared.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file, ec));
    // Both sizes must match the file: with a listing size of 1000, an engine total of 1000 and 998
    // bytes on disk, the result is "the file has 998 bytes, not 1000".
    const std::int64_t expected = job.expected_size >= 0 ? job.expected_size : info.nTotalSize();
    if (ec) {
        result.outcome = FileOutcome::Failed;
        result.message = "the complete file is missing: " + file.string();
    } else if (size != expected || size != info.nTotalSize()) {
        result.outcome = FileOutcome::Failed;
        result.message = "the file has " + std::to_string(size) + " bytes, not " + std::to_string(expected);
    } else {
        result.outcome = FileOutcome::Complete;
    }
    return result;
}

}  // namespace

// A code not listed keeps the generic text; the number is always appended so it can still be
// looked up.
std::string fail_text(std::int32_t code) {
    const char* what = "the download failed";
    switch (code) {
        case 2: what = "no data came for too long"; break;
        case 3: what = "the download line does not have the file"; break;
        case 5: what = "the download was too slow"; break;
        case 6: what = "a network problem"; break;
        case 8: what = "the server cannot continue a partial download"; break;
        case 9: what = "not enough disk space"; break;
        case 16: what = "the file could not be created"; break;
        case 17: what = "reading or writing the file failed"; break;
        case 19: what = "the host name could not be resolved"; break;
        case 22: what = "the download line refused the request"; break;
        case 24: what = "the download line wants authorisation"; break;
        case 29: what = "the service is unavailable"; break;
        case 101: what = "the save folder cannot be made or is not a folder"; break;
        case 102: what = "the download line is not an http(s) address"; break;
        case 103: what = "the complete file could not be given its name"; break;
        default: break;
    }
    return std::string(what) + " (code " + std::to_string(code) + ")";
}

std::vector<FileResult> run_downloads(DownloadEngine& engine, const ServiceConfig& config,
                                      const std::vector<FileJob>& jobs, int limit, ProgressBoard& board,
                                      const FileEnded& ended) {
    // Three parallel vectors per job; a state moves waiting, running, ended, and `results` keeps
    // its default (paused) until `end` stores one.
    std::vector<FileResult> results(jobs.size());
    std::vector<QueueState> states(jobs.size(), QueueState::waiting);
    std::vector<Running> running(jobs.size());
    TaskInfo info;
    info.build();
    // The only place a file becomes ended; the callback sees the result just stored in
    // `results[i]`.
    const auto end = [&](std::size_t i, FileResult result, const ProgressSnapshot& last, const std::string& outcome) {
        states[i] = QueueState::ended;
        results[i] = std::move(result);
        board.finish(last, outcome);
        if (ended) ended(i, results[i]);
    };
    for (;;) {
        // Checked at the top of each pass, so no new file is started once Ctrl-C has come.
        if (interrupted()) break;
        for (const std::size_t i : due_to_start(states, limit)) {
            Running& r = running[i];
            r.last.name = ansi_to_utf8(jobs[i].name);
            // Until the engine reports, the line shows the listing size, or 0 when it is unknown
            // (-1).
            r.last.total = std::max<std::int64_t>(jobs[i].expected_size, 0);
            std::string message;
            r.task = start_file(engine, config, jobs[i], r, message);
            if (r.task == 0) {
                // A file that cannot start ends at once; `continue` goes on to the other due
                // indexes.
                end(i, {FileOutcome::Failed, 0, message}, r.last, "failed: " + message);
                continue;
            }
            states[i] = QueueState::running;
        }
        std::vector<ProgressSnapshot> shown;
        bool any_running = false;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (states[i] != QueueState::running) continue;
            Running& r = running[i];
            // A failed query leaves the file running but unshown for this pass; it is asked again
            // next pass.
            if (engine.XL_QueryTaskInfoEx(r.task, info.address()) == 0) continue;
            r.last = snapshot_of(info, r.last.name);
            if (info.stat() == kFailed) {
                const std::string message = fail_text(info.fail_code());
                end(i, {FileOutcome::Failed, info.fail_code(), message}, r.last, "failed: " + message);
            } else if (info.stat() == kFinished) {
                FileResult result = check_complete(jobs[i], info);
                ProgressSnapshot last = r.last;
                // A checked file shows full and at rest, whatever the engine's last sample said.
                if (result.outcome == FileOutcome::Complete) last.done = last.total;
                last.speed = 0;
                const std::string outcome = result.outcome == FileOutcome::Complete ? "done" : "failed: " + result.message;
                end(i, std::move(result), last, outcome);
            } else {
                shown.push_back(r.last);
                any_running = true;
            }
        }
        // Tested after this pass's ends, so slots freed just now let waiting files start on the
        // next pass instead of ending the loop.
        if (!any_running && due_to_start(states, limit).empty()) break;
        board.update(shown);
        // Poll period between passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Only an interrupt leaves files unended; the normal exit above ends every file.
    if (interrupted()) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (states[i] == QueueState::ended) continue;
            if (states[i] == QueueState::running) {
                // Stopped rather than removed, so the caller's engine shutdown can keep its
                // partial state.
                engine.XL_StopTask(running[i].task);
                end(i, {FileOutcome::Paused, 0, {}}, running[i].last, "paused");
            } else {
                states[i] = QueueState::ended;
                // A file never started reports the default result, which is paused.
                if (ended) ended(i, results[i]);
            }
        }
    }
    return results;
}
