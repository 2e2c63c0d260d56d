/*
 * Runs a batch of file jobs on an aria2 daemon and watches them to the end. After a version check,
 * each job gets a daemon record in the download list, either reused or added; then each pass
 * starts jobs up to the download limit, reusing a stored task id where the daemon still has it or
 * locating a download line and adding it, and polls every running task. Finished and failed jobs
 * lose their records; an interrupt or an error about the whole daemon leaves the rest for the
 * windows. Passes repeat every 300 ms until every job has ended or the user interrupts.
 */
#include "cli/daemon_session.h"

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/session_start.h"
#include "ground/text.h"
#include "platform/system/settings.h"
#include "remote/aria2_client.h"
#include "service/download_lines.h"
#include "transfers/download_list.h"
#include "transfers/download_queue.h"

#include <cstdio>
#include <map>
#include <thread>

namespace {

using remote::RpcErrorKind;

// The cause in a terminal's words; aria2's own words, when it gave some, after it.
std::string cause_of(const remote::RpcError& error) {
    // The daemon's detail is converted with ansi_to_utf8 before it is appended.
    const std::string detail = error.detail.empty() ? std::string() : ": " + ansi_to_utf8(error.detail);
    switch (error.kind) {
    case RpcErrorKind::BadAddress: return std::string(_("not a usable address (e.g. http://192.168.1.2:6800/jsonrpc)")) + detail;
    case RpcErrorKind::Unreachable: return std::string(_("cannot connect (refused or timed out): is aria2c --enable-rpc running there?"));
    case RpcErrorKind::Unauthorized: return std::string(_("the daemon refused the secret (Unauthorized): check --secret"));
    case RpcErrorKind::BadRequest: return std::string(_("the download cannot be handed over")) + detail;
    case RpcErrorKind::Rejected: return std::string(_("the daemon refused it")) + detail;
    case RpcErrorKind::UnknownTask: return std::string(_("the daemon no longer has the task")) + detail;
    case RpcErrorKind::Malformed: return std::string(_("the answer is not aria2's JSON-RPC")) + detail;
    }
    // Reached only when `kind` holds a value outside the named cases.
    return std::string(_("unknown error"));
}

// Errors that end the whole run through `lost`; any other kind fails only the one job.
bool whole_daemon(const remote::RpcError& error) {
    return error.kind == RpcErrorKind::Unreachable || error.kind == RpcErrorKind::Unauthorized ||
           error.kind == RpcErrorKind::BadAddress || error.kind == RpcErrorKind::Malformed;
}

void warn_unsaved(bool saved, const DownloadList& list) {
    if (!saved) std::fprintf(stderr, "tarrow-cli: warning: the download list %s could not be written\n", list.file().c_str());
}

}  // namespace

int download_on_daemon(const SignedIn& session, const std::vector<FileJob>& jobs, const DaemonTarget& daemon) {
    remote::Aria2Client client(daemon.address, daemon.secret);
    // A version request up front shows a bad address, secret or daemon before anything is added to
    // the list.
    if (auto version = client.version(); !version) {
        std::fprintf(stderr, _("tarrow-cli: the aria2 daemon at %s: %s\n"), daemon.address.c_str(),
                     cause_of(version.error()).c_str());
        return kExitFailed;
    }
    DownloadList list;
    (void)list.load();
    // Each job's record: one already in the list (a task the daemon may still have) or a new one.
    for (const FileJob& job : jobs) {
        // An existing record for the same drive path, folder and backend is unpaused instead of
        // being added twice.
        const auto at = list.find(job.drive_path, job.folder, DownloadBackend::daemon);
        if (at) {
            warn_unsaved(list.set_paused(*at, false), list);
        } else {
            DownloadRecord record{job.drive_path, job.name, job.folder, job.line, false, DownloadBackend::daemon};
            warn_unsaved(list.add(record), list);
        }
    }
    // A record is looked up anew each time rather than kept, since removals of other records can
    // move its position.
    const auto record_of = [&](const FileJob& job) { return list.find(job.drive_path, job.folder, DownloadBackend::daemon); };

    install_interrupt_handler();
    ProgressBoard board(stdout, ProgressBoard::is_terminal(stdout));
    const int limit = max_downloads(platform::Settings());
    std::map<std::size_t, std::string> running;  // job index -> the daemon's id
    std::map<std::size_t, ProgressSnapshot> shown;
    std::size_t next = 0;
    int complete = 0, failed = 0;
    const auto fail = [&](std::size_t i, const std::string& why) {
        ++failed;
        board.finish(ProgressSnapshot{ansi_to_utf8(jobs[i].name), 0, 0, 0}, "failed: " + why);
        // A failed job's record is removed, so neither a later run nor the windows retry it.
        if (const auto at = record_of(jobs[i])) warn_unsaved(list.remove(*at), list);
    };
    // The daemon as a whole failing ends the run; what it has keeps its records for the windows.
    const auto lost = [&](const remote::RpcError& error) {
        std::fprintf(stderr, _("tarrow-cli: the aria2 daemon at %s: %s\n"), daemon.address.c_str(), cause_of(error).c_str());
        return kExitFailed;
    };

    // Ends when every job has been started and none is running, or on an interrupt.
    while (!interrupted() && (next < jobs.size() || !running.empty())) {
        while (running.size() < static_cast<std::size_t>(std::max(1, limit)) && next < jobs.size()) {
            const std::size_t i = next++;
            const auto at = record_of(jobs[i]);
            // A job without a record is skipped without being counted as failed.
            if (!at) continue;
            // A task of an earlier run goes on where the daemon has it.
            std::string gid = list.records()[*at].gid;
            if (!gid.empty()) {
                auto found = client.status(gid);
                // A task left paused is resumed; the result of unpause is not checked.
                if (found && found.value().stat == remote::kStatPaused) (void)client.unpause(gid);
                if (!found && whole_daemon(found.error())) return lost(found.error());
                // Any other error is taken to mean the daemon no longer has the task: the id is
                // cleared and the job is added afresh.
                if (!found) gid.clear();
            }
            if (gid.empty()) {
                const DownloadLines lines = locate_download(session.config, jobs[i].drive_path);
                if (lines.urls.empty() || static_cast<std::size_t>(jobs[i].line) > lines.urls.size()) {
                    fail(i, lines.urls.empty() ? "the service gave no download line: " + ansi_to_utf8(lines.answer)
                                               : "there is no download line " + std::to_string(jobs[i].line));
                    continue;
                }
                remote::RemoteDownload download;
                download.url = lines.urls[static_cast<std::size_t>(jobs[i].line - 1)];
                download.folder = jobs[i].folder;
                download.file_name = jobs[i].name;
                auto added = client.add(download);
                if (!added && whole_daemon(added.error())) return lost(added.error());
                if (!added) {
                    fail(i, cause_of(added.error()));
                    continue;
                }
                gid = added.value();
                // The id is stored so a later run or the windows can find the task on the daemon.
                warn_unsaved(list.set_gid(*at, gid), list);
            }
            running[i] = gid;
        }
        std::vector<ProgressSnapshot> lines;
        for (auto it = running.begin(); it != running.end();) {
            const std::size_t i = it->first;
            // One status request per running task each pass.
            auto state = client.status(it->second);
            if (!state && whole_daemon(state.error())) return lost(state.error());
            if (!state) {
                fail(i, cause_of(state.error()));
                it = running.erase(it);
                continue;
            }
            const remote::RemoteTaskState& t = state.value();
            ProgressSnapshot snapshot{ansi_to_utf8(jobs[i].name), t.total_bytes, t.done_bytes, t.bytes_per_second};
            if (t.stat == remote::kStatFinished || t.stat == remote::kStatFailed) {
                (void)client.remove(it->second);  // the daemon keeps the file, not the ended task
                if (t.stat == remote::kStatFinished) {
                    ++complete;
                    board.finish(snapshot, "done");
                    // A finished job's record is removed, since the file now exists.
                    if (const auto at = record_of(jobs[i])) warn_unsaved(list.remove(*at), list);
                } else {
                    fail(i, "aria2 error " + std::to_string(t.fail_code) +
                                (t.failure.empty() ? std::string() : ": " + ansi_to_utf8(t.failure)));
                }
                // erase returns the next entry, so the loop goes on without skipping one.
                it = running.erase(it);
                continue;
            }
            lines.push_back(snapshot);
            ++it;
        }
        // Only tasks still running are redrawn; ended ones were already written by finish().
        board.update(lines);
        // No sleep once nothing is left, so the loop ends without a last wait.
        if (!running.empty() || next < jobs.size()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (interrupted()) {
        std::printf("stopped watching: %d of %zu file(s) complete; the aria2 daemon goes on with the rest, "
                    "and `tarrow` shows them\n", complete, jobs.size());
        // Records of unfinished jobs stay in the list, so the windows can show them while the
        // daemon goes on.
        return kExitPaused;
    }
    if (failed > 0) {
        std::fprintf(stderr, "tarrow-cli: %d of %zu file(s) failed on the aria2 daemon\n", failed, jobs.size());
        return kExitFailed;
    }
    std::printf("%d file(s) complete on the aria2 daemon\n", complete);
    return kExitOk;
}
