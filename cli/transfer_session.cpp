/*
 * Drives one batch of downloads from the terminal. The transfer manager's worker calls
 * UpdateQueue::on_update, which keeps only what the terminal shows and queues it. watch drains
 * that queue every 100 ms on the calling thread, prints notices and failures, and redraws the
 * running rows on a ProgressBoard every 250 ms. It fills a Tally until the batch-ended event for
 * its own batch arrives. finish_run turns the tally into a summary and an exit code, or on Ctrl-C
 * shuts the manager down and ends the process at once; download_jobs and resume_jobs set up the
 * manager, listener and address source before any file is added.
 */
#include "cli/transfer_session.h"

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/session_start.h"
#include "cli/terminal_text.h"
#include "ground/text.h"
#include "platform/system/settings.h"
#include "service/download_lines.h"
#include "transfers/download_queue.h"
#include "transfers/transfer_manager.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Updates handed from the manager's worker to the terminal's thread.
class UpdateQueue final : public TransferListener {
public:
    // Keeps what the terminal shows: refusals, rows that run, wait on another program or
    // changed their line, ends and batches (a large add reports every file as it is taken).
    void on_update(const TransferUpdate& update) override {
        // Filtering happens here, on the manager's worker, so the queue holds only what watch acts
        // on: accepted additions and quiet state changes are dropped.
        TransferUpdate kept;
        for (const AddedFile& a : update.added) {
            if (a.outcome == AddedFile::Outcome::refused) kept.added.push_back(a);
        }
        for (const TransferView& v : update.changed) {
            if (v.state == TransferState::running || v.state == TransferState::starting ||
                v.state == TransferState::elsewhere || (v.line_used != 0 && v.line_used != v.line)) {
                kept.changed.push_back(v);
            }
        }
        // Ends and batch ends are always passed on, because watch needs each of them to tally and
        // to stop.
        kept.ended = update.ended;
        kept.batches = update.batches;
        {
            std::lock_guard lock(mutex_);
            updates_.push_back(std::move(kept));
        }
        // Notified after the lock is released, so the woken terminal thread can take the lock at
        // once.
        cv_.notify_one();
    }

    // What arrived, waiting up to `bound` for something.
    std::deque<TransferUpdate> take(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        // Returns empty after `bound` when nothing came, so watch still checks for Ctrl-C and
        // redraws at least every 100 ms.
        cv_.wait_for(lock, bound, [&] { return !updates_.empty(); });
        // Hands over every queued update at once and leaves the queue empty under the lock, so no
        // update is taken twice.
        return std::exchange(updates_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<TransferUpdate> updates_;
};

std::string why(const TransferProblem& p) {
    // The detail is converted from the ANSI code page once; an empty detail stays empty so the
    // cases below can test for it.
    const std::string detail = p.detail.empty() ? std::string() : ansi_to_utf8(p.detail);
    switch (p.kind) {
    case ProblemKind::none: return _("stopped");
    case ProblemKind::no_engine: return _("the download engine cannot be used: ") + detail;
    case ProblemKind::engine_init_failed: return _("the download engine did not start: ") + detail;
    case ProblemKind::create_failed:
    case ProblemKind::start_failed:
        return _("the download engine did not take the file") + (detail.empty() ? std::string() : ": " + detail);
    // Engine failures carry only a code, worded by fail_text: code 9 gives "not enough disk space
    // (code 9)".
    case ProblemKind::engine_failed: return fail_text(p.code);
    case ProblemKind::size_mismatch: return _("the complete file has the wrong size: ") + detail;
    case ProblemKind::no_address:
        return _("the service gave no download line: ") + (detail.empty() ? std::string(_("no answer")) : detail);
    case ProblemKind::gone_from_drive: return _("the file is no longer on the drive: ") + detail;
    case ProblemKind::daemon_error:
        return _("aria2 error ") + std::to_string(p.code) + (detail.empty() ? std::string() : ": " + detail);
    case ProblemKind::daemon_down: return _("the aria2 daemon does not answer: ") + detail;
    case ProblemKind::paused_remotely: return _("paused on the aria2 daemon by another program; not waited on");
    case ProblemKind::list_unwritable: return _("the download list cannot be written");
    case ProblemKind::bad_path: return detail;
    }
    // Reached only for a kind value outside the listed cases.
    return _("failed");
}

ProgressSnapshot snapshot_of(const TransferView& v) {
    // A view without a target shows an empty name.
    return ProgressSnapshot{ansi_to_utf8(v.target ? v.target->name : Text()), v.total, v.done, v.speed};
}

// Counts for one batch: watch raises complete, failed and held once per event, and files comes
// from the batch's end event.
struct Tally {
    std::size_t files = 0;
    int complete = 0;
    int failed = 0;
    int held = 0;  // paused by another program
};

// Waits on the batch; the tally says how its files ended. False after Ctrl-C.
bool watch(TransferManager& manager, UpdateQueue& updates, BatchId batch, Tally& tally) {
    // The second argument tells the board whether stdout is a terminal.
    ProgressBoard board(stdout, ProgressBoard::is_terminal(stdout));
    // Rows now running or starting, by id; they are redrawn every 250 ms and marked paused on
    // Ctrl-C.
    std::map<TransferId, TransferView> running;
    // This map and said_line make each notice print once per file, however many updates repeat the
    // same state.
    std::map<TransferId, bool> said_elsewhere;
    std::map<TransferId, bool> said_line;
    auto last_board = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended) {
        if (interrupted()) {
            // On Ctrl-C every running row gets a final "paused" line before watch returns false;
            // the counts stay as they are.
            for (const auto& [id, v] : running) board.finish(snapshot_of(v), _("paused"));
            return false;
        }
        // Waits up to 100 ms, so Ctrl-C is noticed within about that time.
        for (const TransferUpdate& u : updates.take(std::chrono::milliseconds(100))) {
            for (const AddedFile& a : u.added) {
                // Events of any other batch are ignored here and in every loop below.
                if (a.batch != batch) continue;
                // Refused files never run, so they are counted as failed here and nowhere else;
                // the reason goes to stderr, escaped for the terminal.
                if (a.outcome == AddedFile::Outcome::refused && a.problem) {
                    ++tally.failed;
                    std::fprintf(stderr, "tarrow-cli: %s\n", terminal_text(why(a.problem)).c_str());
                }
            }
            for (const TransferView& v : u.changed) {
                if (v.batch != batch) continue;
                // Any state other than running or starting removes the row from the board's set.
                if (v.state == TransferState::running || v.state == TransferState::starting) {
                    running[v.id] = v;
                } else {
                    running.erase(v.id);
                }
                if (v.line_used != 0 && v.line_used != v.line && !said_line[v.id]) {
                    said_line[v.id] = true;
                    std::printf(_("%s: there is no download line %d; line %d is used\n"),
                                terminal_text(ansi_to_utf8(v.target->name)).c_str(), v.line, v.line_used);
                }
                if (v.state == TransferState::elsewhere && !said_elsewhere[v.id]) {
                    said_elsewhere[v.id] = true;
                    std::printf(_("%s: another program is downloading it; waiting for it\n"),
                                terminal_text(ansi_to_utf8(v.target->name)).c_str());
                }
            }
            for (const TransferView& v : u.ended) {
                if (v.batch != batch) continue;
                running.erase(v.id);
                // Each end falls into one total: finished as complete, paused without a problem as
                // held, and deleted or anything else as failed, with its reason.
                if (v.state == TransferState::finished) {
                    ++tally.complete;
                    board.finish(snapshot_of(v), _("done"));
                } else if (v.state == TransferState::paused && !v.problem) {
                    ++tally.held;
                    board.finish(snapshot_of(v), _("paused by another program"));
                } else if (v.state == TransferState::deleted) {
                    ++tally.failed;
                    board.finish(snapshot_of(v), _("deleted by another program"));
                } else {
                    ++tally.failed;
                    board.finish(snapshot_of(v), _("failed: ") + why(v.problem));
                }
            }
            for (const BatchEnded& b : u.batches) {
                if (b.batch != batch) continue;
                // The loop ends only after every update already taken has been handled, so ends
                // that arrived in the same drain are still counted.
                tally.files = b.files;
                ended = true;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // The board is redrawn at most every 250 ms, and not at all once the batch has ended.
        if (!ended && now - last_board > std::chrono::milliseconds(250)) {
            last_board = now;
            std::vector<ProgressSnapshot> lines;
            for (const auto& [id, v] : running) lines.push_back(snapshot_of(v));
            board.update(lines);
        }
    }
    // Files of the batch paused (by another program) count as ended; those still in the
    // list otherwise were counted above. Files the batch refused count as failed.
    (void)manager;
    return true;
}

int finish_run(TransferManager& manager, UpdateQueue& updates, BatchId batch, bool on_daemon, std::size_t asked,
               std::size_t already_there = 0) {
    Tally tally;
    const bool whole = watch(manager, updates, batch, tally);
    // Files found complete before the run count as asked, as in the batch and as complete.
    // Example: 3 asked with 1 already there gives 4 asked; if watch reports 2 complete, then 3 <
    // 4, so "1 of 4 file(s) failed" is printed and kExitFailed is returned.
    tally.complete += static_cast<int>(already_there);
    asked += already_there;
    tally.files += already_there;
    if (!whole) {
        // Ctrl-C: the files stop and stay in the list, paused, for `resume` or the window;
        // on the daemon they go on there.
        manager.shut_down(on_daemon ? ShutdownMode::keep : ShutdownMode::pause);
        if (on_daemon) {
            std::printf(_("stopped watching: %d of %zu file(s) complete; the aria2 daemon goes on with the rest, "
                        "and `tarrow` shows them\n"), tally.complete, asked);
        } else {
            std::printf(_("paused: %d of %zu file(s) complete; `tarrow-cli resume` continues the rest\n"), tally.complete,
                        asked);
        }
        // Flushed by hand because std::_Exit ends the process without flushing stdio buffers or
        // running destructors.
        std::fflush(stdout);
        std::fflush(stderr);
        // An address request may still wait on the network: not waited for.
        std::_Exit(kExitPaused);
    }
    manager.shut_down(ShutdownMode::keep);
    // For resume, asked is 0, so the count comes from the batch's end event; for get, the larger
    // of the two is used.
    const std::size_t files = std::max(asked, tally.files);
    // Held files also make the run fail: only complete files count toward success.
    if (tally.failed > 0 || tally.held > 0 || static_cast<std::size_t>(tally.complete) < files) {
        const std::size_t not_complete = files - static_cast<std::size_t>(tally.complete);
        if (on_daemon) {
            std::fprintf(stderr, _("tarrow-cli: %zu of %zu file(s) failed on the aria2 daemon\n"), not_complete, files);
        } else {
            std::fprintf(stderr, _("tarrow-cli: %zu of %zu file(s) failed; `tarrow-cli resume` tries them again\n"),
                         not_complete, files);
        }
        return kExitFailed;
    }
    // Reached only when nothing failed or was held and every counted file is complete.
    std::printf(on_daemon ? _("%d file(s) complete on the aria2 daemon\n") : _("%d file(s) complete\n"), tally.complete);
    return kExitOk;
}

TransferManagerOptions options_for(const SessionTarget& target) {
    TransferManagerOptions options;
    // A 50 ms tick, no kept views, concurrency from the saved settings, and a daemon address and
    // secret only for a daemon target; resume passes an empty target, so it uses the local engine.
    options.tick = std::chrono::milliseconds(50);
    options.keep_views = false;
    options.max_downloads = max_downloads(platform::Settings());
    if (target.on_daemon) options.daemon = {target.address, target.secret};
    return options;
}

AddressSource source_for(const SignedIn& session) {
    // The init-capture copies the session's config into the function, so the function does not
    // refer to `session` after source_for returns; each path is located on demand.
    return [config = session.config](const Text& path) { return locate_download(config, path); };
}

}  // namespace

// Known codes get their own words and any other gets the general phrase; the code is always
// appended, so 42 gives "the download failed (code 42)", with "code" translated.
std::string fail_text(std::int32_t code) {
    const char* what = _("the download failed");
    switch (code) {
        case 2: what = _("no data came for too long"); break;
        case 3: what = _("the download line does not have the file"); break;
        case 5: what = _("the download was too slow"); break;
        case 6: what = _("a network problem"); break;
        case 8: what = _("the server cannot continue a partial download"); break;
        case 9: what = _("not enough disk space"); break;
        case 16: what = _("the file could not be created"); break;
        case 17: what = _("reading or writing the file failed"); break;
        case 19: what = _("the host name could not be resolved"); break;
        case 22: what = _("the download line refused the request"); break;
        case 24: what = _("the download line wants authorisation"); break;
        case 29: what = _("the service is unavailable"); break;
        case 31: what = _("the download was deleted"); break;
        case 101: what = _("the save folder cannot be made or is not a folder"); break;
        case 102: what = _("the download line is not an http(s) address"); break;
        case 103: what = _("the complete file could not be given its name"); break;
        case 104: what = _("another download is fetching this file"); break;
        case 105: what = _("the file kept changing on the server while it downloaded; try again later"); break;
        case 106: what = _("the server sent a file of another length than it announced; try another line"); break;
        default: break;
    }
    return std::string(what) + " (" + _("code") + " " + std::to_string(code) + ")";
}

void run_interruptibly(const std::function<void()>& work) {
    install_interrupt_handler();
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Done is shared because the worker thread notifies after setting done, and by then this
    // function may already have returned, so the state must outlive its stack frame.
    auto done = std::make_shared<Done>();
    std::thread([&work, done] {
        work();
        {
            std::lock_guard lock(done->mutex);
            done->done = true;
        }
        done->cv.notify_one();
    }).detach();
    std::unique_lock lock(done->mutex);
    // Wakes every 100 ms to look for Ctrl-C until work has finished; the thread is detached and
    // never joined.
    while (!done->cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done->done; })) {
        if (interrupted()) {
            std::fprintf(stderr, _("tarrow-cli: stopped\n"));
            std::fflush(stdout);
            std::_Exit(kExitPaused);  // `work` still waits on the network and is not waited for
        }
    }
}

int download_jobs(const SignedIn& session, NewTransfers files, const SessionTarget& target) {
    install_interrupt_handler();
    UpdateQueue updates;
    TransferManager manager(options_for(target));
    // The listener and address source are set before add, so the batch's first updates are not
    // missed and every file can be located.
    manager.set_listener(&updates);
    manager.set_address_source(source_for(session));
    // Counted before `files` is moved into the manager.
    const std::size_t asked = files.size();
    AddOptions add_options;
    add_options.replace_existing = target.overwrite;
    const BatchId batch = manager.add(std::move(files), add_options);
    return finish_run(manager, updates, batch, target.on_daemon, asked, target.already_there);
}

int resume_jobs(const SignedIn& session) {
    install_interrupt_handler();
    UpdateQueue updates;
    TransferManager manager(options_for({}));
    manager.set_listener(&updates);
    manager.set_address_source(source_for(session));
    // asked is 0 here because the number of resumed files is known only from the batch's end
    // event.
    const BatchId batch = manager.resume_all(DownloadBackend::engine);
    return finish_run(manager, updates, batch, false, 0);
}
