#include "engine/transfer_worker.h"

#include "engine/engine_limits.h"
#include "engine/file_names.h"
#include "engine/resume_record.h"
#include "engine/xldl.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

namespace xldl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 16;
constexpr auto kPublishInterval = std::chrono::milliseconds(200);
constexpr std::int64_t kBlock = 16 * 1024;  // aria2 counts a piece's bytes in blocks of this size
constexpr const char* kUserAgent = "Tarrow/1.0";
constexpr const char* kControlSuffix = ".aria2";
constexpr const char* kIdentitySuffix = ".id";

constexpr std::int32_t kFailed = XL_STAT_FAILED, kPaused = XL_STAT_PAUSED, kDownloading = XL_STAT_DOWNLOADING,
                       kFinished = XL_STAT_FINISHED, kWaiting = XL_STAT_WAITING;

bool is_http_address(const std::string& url) {
    std::string scheme = url.substr(0, url.find("://"));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return url.find("://") != std::string::npos && (scheme == "http" || scheme == "https");
}

// aria2's view of one download, released when it goes out of scope.
struct HandleDeleter {
    void operator()(aria2::DownloadHandle* h) const { aria2::deleteDownloadHandle(h); }
};
using Handle = std::unique_ptr<aria2::DownloadHandle, HandleDeleter>;

Handle handle_of(aria2::Session* session, aria2::A2Gid gid) { return Handle(aria2::getDownloadHandle(session, gid)); }

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// aria2's "not found too often" is, to the caller, plain "not found".
std::int32_t fail_code_of(int aria2_code) {
    if (aria2_code == 0) return XL_FAIL_UNKNOWN;
    if (aria2_code == 4) return XL_FAIL_NOT_FOUND;
    return aria2_code;
}

}  // namespace

TaskState state_before_start(const TaskDescription& description) {
    TaskState state;
    state.file_name = safe_file_name(description.file_name);
    if (description.resume && !description.save_folder.empty()) {
        const fs::path folder = description.save_folder;
        if (const auto summary = read_control_file(folder / (partial_file_name(state.file_name) + kControlSuffix))) {
            state.total = summary->total;
            state.done = summary->completed;
        }
    }
    return state;
}

int TransferWorker::on_event(aria2::Session*, aria2::DownloadEvent event, aria2::A2Gid gid, void* self) {
    // Runs inside aria2's own loop: only note the event.
    static_cast<TransferWorker*>(self)->events.emplace_back(gid, event);
    return 0;
}

bool TransferWorker::open_session() {
    stall_window_ = stall_window();
    aria2::KeyVals options = {
        {"auto-save-interval", "2"},  // a killed process loses at most a few seconds
        {"max-concurrent-downloads", "5"},
        {"max-download-result", "1000"},
        {"console-log-level", "error"},
        {"quiet", "true"},
        {"summary-interval", "0"},
        {"file-allocation", "none"},
        {"auto-file-renaming", "false"},
        {"allow-overwrite", "true"},
        {"remote-time", "false"},
        {"check-certificate", "true"},
        {"disk-cache", "0"},  // the page cache and write-behind do this job; 16 MiB less memory
    };
    aria2::SessionConfig config;
    config.keepRunning = true;       // paused downloads must survive an empty queue
    config.useSignalHandler = false;  // the program's signals stay the program's
    config.downloadEventCallback = &TransferWorker::on_event;
    config.userData = this;
    session = aria2::sessionNew(options, config);
    return session != nullptr;
}

void TransferWorker::close_session() {
    for (auto& [handle, task] : tasks) task.probe.reset();  // cancels and joins
    write_behind.watch({});
    written_.clear();
    if (session == nullptr) return;
    // Ending the session writes the control files of unfinished downloads, so they resume.
    aria2::shutdown(session, true);
    while (aria2::run(session, aria2::RUN_ONCE) == 1) {
    }
    aria2::sessionFinal(session);
    session = nullptr;
}

TransferWorker::Task* TransferWorker::find(std::int32_t handle) {
    auto it = tasks.find(handle);
    return it == tasks.end() ? nullptr : &it->second;
}

TransferWorker::Task* TransferWorker::find_gid(aria2::A2Gid gid) {
    for (auto& [handle, task] : tasks) {
        if (task.gid == gid) return &task;
    }
    return nullptr;
}

fs::path TransferWorker::path_of(const Task& task, const char* suffix) const {
    return task.folder / (task.partial + suffix);
}

// Kept from our own commands and aria2's events, so the loop asks aria2 nothing.
bool TransferWorker::busy() const {
    for (const auto& [handle, task] : tasks) {
        if (task.gid != 0) return true;
    }
    return false;
}

void TransferWorker::conclude(Task& task, std::int32_t stat) {
    task.state.stat = stat;
    task.state.speed = 0;
    task.state.connections = 0;
    task.done = true;
    task.start_again = false;
    changed = true;
}

void TransferWorker::fail(Task& task, std::int32_t code) {
    task.state.fail_code = code;
    conclude(task, kFailed);
}

void TransferWorker::adopt(std::map<std::int32_t, TaskDescription>& fresh) {
    for (auto& [handle, description] : fresh) {
        Task task;
        task.state = state_before_start(description);
        task.description = std::move(description);
        task.watch = ProgressWatch(stall_window_);
        tasks.emplace(handle, std::move(task));
    }
}

// A new download only starts at aria2's next pass; pausing and unpausing it once more
// makes it start at once.
void TransferWorker::kick(aria2::A2Gid gid) {
    if (aria2::pauseDownload(session, gid, true) == 0) aria2::unpauseDownload(session, gid);
}

void TransferWorker::ask_server(Task& task) {
    const TaskDescription& description = task.description;
    if (description.save_folder.empty()) return fail(task, XL_FAIL_NO_SAVE_FOLDER);
    task.folder = description.save_folder;
    std::error_code ec;
    fs::create_directories(task.folder, ec);
    if (!fs::is_directory(task.folder, ec)) return fail(task, XL_FAIL_SAVE_FOLDER);
    const std::string url = normalise_address(description.url);
    if (!is_http_address(url)) return fail(task, XL_FAIL_BAD_ADDRESS);
    task.name = safe_file_name(description.file_name);
    task.partial = partial_file_name(task.name);
    if (!task.started_before) {
        task.state.file_name =
            description.disable_auto_rename ? task.name : free_file_name(task.folder, task.name);
    }

    ProbeRequest request;
    request.url = url;
    if (!description.referer.empty()) request.referer = normalise_address(description.referer);
    request.cookies = description.cookies;
    request.user_agent = kUserAgent;
    request.patience = stall_window_;
    task.probe = std::make_unique<Probe>();
    Probe* probe = task.probe.get();
    probe->thread = std::thread([this, probe, request] {
        probe->answer = probe_remote(request, probe->cancel);
        probe->answered = true;
        wake_();
    });
    task.state.stat = kDownloading;
    task.state.max_connections = kConnections;
    changed = true;
}

void TransferWorker::take_answers() {
    for (auto& [handle, task] : tasks) {
        if (!task.probe || !task.probe->answered) continue;
        const RemoteFile answer = task.probe->answer;
        task.probe.reset();
        if (task.done || answer.cancelled) continue;
        if (answer.fail_code != 0) {
            fail(task, answer.fail_code);
        } else {
            hand_over(task, answer);
        }
    }
    update_write_behind();
}

void TransferWorker::hand_over(Task& task, const RemoteFile& remote) {
    const fs::path partial = path_of(task), control = path_of(task, kControlSuffix),
                   identity_file = path_of(task, kIdentitySuffix);
    const RemoteIdentity now{remote.length, remote.etag, remote.last_modified};
    // Continue only what was started from this very file; anything else (another version
    // of it, an unreadable or empty control file, one of another length) starts over.
    std::optional<ControlSummary> kept;
    std::error_code ec;
    if ((task.description.resume || task.started_before) && fs::is_regular_file(partial, ec)) {
        const auto saved = read_identity(identity_file);
        const auto summary = read_control_file(control);
        if (saved && summary && same_remote_file(*saved, now) && summary->total == now.length) kept = summary;
    }
    if (!kept) {
        remove_quietly(partial);
        remove_quietly(control);
        remove_quietly(identity_file);
        if (now.length >= 0) (void)write_identity(identity_file, now);  // without it, no resume later: no harm
    }
    task.started_before = true;

    aria2::KeyVals options = {
        {"dir", task.folder.string()},
        {"out", task.partial},
        {"continue", kept ? "true" : "false"},
        {"max-connection-per-server", std::to_string(kConnections)},
        {"split", std::to_string(kConnections)},
        {"min-split-size", "1M"},  // so the last ranges are split again and no connection idles
        {"piece-length", "1M"},
        {"max-tries", "10"},
        {"retry-wait", "1"},       // otherwise an answer of 503 ends the download at once
        {"timeout", "30"},
        {"connect-timeout", "15"},
        {"max-file-not-found", "3"},
        {"always-resume", "false"},
        {"user-agent", kUserAgent},
    };
    if (!task.description.referer.empty()) options.emplace_back("referer", normalise_address(task.description.referer));
    if (!task.description.cookies.empty()) options.emplace_back("header", "Cookie: " + task.description.cookies);
    aria2::A2Gid gid = 0;
    if (aria2::addUri(session, &gid, {normalise_address(task.description.url)}, options) != 0) {
        return fail(task, XL_FAIL_BAD_ADDRESS);
    }
    task.gid = gid;
    task.state.total = std::max<std::int64_t>(0, remote.length);
    task.state.done = kept ? kept->completed : 0;
    task.reported_done = -1;
    task.watch.restart(Clock::now());
    task.state.stat = kDownloading;
    changed = true;
    kick(gid);
}

void TransferWorker::let_go(Task& task) {
    task.letting_go = true;
    if (aria2::removeDownload(session, task.gid, true) != 0) after_let_go(task);  // aria2 had it no more
}

void TransferWorker::after_let_go(Task& task) {
    task.gid = 0;
    task.letting_go = false;
    if (task.remove_files) {
        remove_partial(task);
    } else if (task.start_again && !task.done) {
        task.start_again = false;
        ask_server(task);
    }
}

void TransferWorker::apply(std::int32_t handle, Command command) {
    Task* task = find(handle);
    if (task == nullptr || task->done) return;
    switch (command) {
    case Command::Start:
        if (task->probe || (task->gid != 0 && !task->letting_go)) break;
        task->state.stat = kDownloading;
        changed = true;
        if (task->letting_go) {
            task->start_again = true;
        } else {
            ask_server(*task);
        }
        break;
    case Command::Stop:
        task->probe.reset();
        task->start_again = false;
        if (task->gid != 0 && !task->letting_go) let_go(*task);
        task->state.stat = kPaused;
        task->state.speed = 0;
        task->state.connections = 0;
        changed = true;
        break;
    case Command::Delete:
        fail(*task, XL_FAIL_REMOVED);
        task->probe.reset();
        task->remove_files = true;
        if (task->gid == 0) {
            remove_partial(*task);
        } else if (!task->letting_go) {
            let_go(*task);
        }
        break;
    }
    update_write_behind();
}

void TransferWorker::remove_partial(Task& task) {
    task.remove_files = false;
    if (task.folder.empty() || task.partial.empty()) return;
    remove_quietly(path_of(task));
    remove_quietly(path_of(task, kControlSuffix));
    remove_quietly(path_of(task, kIdentitySuffix));
}

void TransferWorker::finish(Task& task) {
    const std::string target =
        task.description.disable_auto_rename ? task.name : free_file_name(task.folder, task.state.file_name);
    std::error_code ec;
    fs::rename(path_of(task), task.folder / target, ec);
    if (ec) return fail(task, XL_FAIL_MOVE_INTO_PLACE);
    remove_quietly(path_of(task, kControlSuffix));
    remove_quietly(path_of(task, kIdentitySuffix));
    task.state.file_name = target;
    task.state.done = task.state.total;
    conclude(task, kFinished);
}

void TransferWorker::run_once() {
    aria2::run(session, aria2::RUN_ONCE);
    handle_events();
}

void TransferWorker::handle_events() {
    auto pending = std::move(events);
    events.clear();
    for (const auto& [gid, event] : pending) {
        Task* task = find_gid(gid);
        if (task == nullptr) continue;
        if (event == aria2::EVENT_ON_DOWNLOAD_COMPLETE) {
            refresh(*task, Clock::now());
            task->gid = 0;
            task->letting_go = false;
            update_write_behind();  // the file is let go of before it is renamed
            if (task->remove_files) {
                remove_partial(*task);
            } else if (!task->done) {
                finish(*task);  // complete even if a pause came too late to stop it
            }
        } else if (event == aria2::EVENT_ON_DOWNLOAD_ERROR && !task->letting_go) {
            const Handle h = handle_of(session, gid);
            const int code = h ? h->getErrorCode() : 0;
            task->gid = 0;
            if (task->remove_files) {
                remove_partial(*task);
            } else if (!task->done) {
                fail(*task, fail_code_of(code));
            }
        } else if (event == aria2::EVENT_ON_DOWNLOAD_STOP || event == aria2::EVENT_ON_DOWNLOAD_ERROR) {
            after_let_go(*task);
        }
    }
    // In case aria2 let go of a download without a word.
    for (auto& [handle, task] : tasks) {
        if (!task.letting_go) continue;
        const Handle h = handle_of(session, task.gid);
        const aria2::DownloadStatus status = h ? h->getStatus() : aria2::DOWNLOAD_REMOVED;
        if (status != aria2::DOWNLOAD_ACTIVE && status != aria2::DOWNLOAD_WAITING && status != aria2::DOWNLOAD_PAUSED) {
            after_let_go(task);
        }
    }
    update_write_behind();
}

void TransferWorker::refresh(Task& task, Clock::time_point now) {
    const Handle h = handle_of(session, task.gid);
    if (!h) return;
    const std::int64_t total = h->getTotalLength();
    const std::int64_t reported = h->getCompletedLength();
    task.state.speed = h->getDownloadSpeed();
    task.state.connections = h->getConnections();
    const aria2::DownloadStatus status = h->getStatus();
    task.state.stat = status == aria2::DOWNLOAD_WAITING ? kWaiting : kDownloading;
    // Until aria2 has read the partial file back it reports 0 of 0; the amount found at the
    // start stands until then.
    if (total <= 0) return;
    task.state.total = total;
    if (reported != task.reported_done) {
        task.reported_done = reported;
        task.reported_at = now;
    }
    // aria2 counts only whole 16 KiB blocks; each connection may hold up to one more that
    // is written but not counted. Its speed says how far into them the transfer is.
    const double since = std::chrono::duration<double>(now - task.reported_at).count();
    const std::int64_t uncounted = std::max(0, task.state.connections) * kBlock - 1;
    const auto guess = reported + std::clamp<std::int64_t>(static_cast<std::int64_t>(task.state.speed * since), 0,
                                                           std::max<std::int64_t>(0, uncounted));
    task.state.done = std::max(task.state.done, std::min(guess, total));
}

void TransferWorker::publish(bool force) {
    const auto now = Clock::now();
    if (!force && !changed && now - last_publish < kPublishInterval) return;
    for (auto& [handle, task] : tasks) {
        if (task.gid == 0 || task.letting_go || task.done) continue;
        refresh(task, now);
        if (task.state.stat == kWaiting) {
            task.watch.restart(now);  // queued behind other downloads: not the server's fault
            continue;
        }
        std::error_code ec;
        const auto written = fs::last_write_time(path_of(task), ec);
        const bool wrote = !ec && written != task.last_write;
        if (!ec) task.last_write = written;
        if (const std::int32_t code = task.watch.check(now, std::max<std::int64_t>(0, task.reported_done),
                                                       task.state.speed, wrote)) {
            fail(task, code);  // its partial file stays, to be continued by a later start
            let_go(task);
        }
    }
    update_write_behind();
    std::map<std::int32_t, TaskState> states;
    for (const auto& [handle, task] : tasks) states[handle] = task.state;
    publish_(states);
    last_publish = now;
    changed = false;
}

void TransferWorker::update_write_behind() {
    std::vector<fs::path> files;
    for (const auto& [handle, task] : tasks) {
        if (task.gid != 0 && !task.letting_go && !task.done) files.push_back(path_of(task));
    }
    if (files == written_) return;
    written_ = files;
    write_behind.watch(std::move(files));
}

}  // namespace xldl
