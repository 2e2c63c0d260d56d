#include "engine/transfer_worker.h"

#include "engine/file_names.h"
#include "engine/xldl.h"

#include <chrono>
#include <memory>
#include <system_error>

namespace xldl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 16;
constexpr auto kPublishInterval = std::chrono::milliseconds(200);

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

}  // namespace

int TransferWorker::on_event(aria2::Session*, aria2::DownloadEvent event, aria2::A2Gid gid, void* self) {
    // Runs inside aria2's own loop: only note the event.
    static_cast<TransferWorker*>(self)->events.emplace_back(gid, event);
    return 0;
}

bool TransferWorker::open_session() {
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

aria2::DownloadStatus TransferWorker::status_of(const Task& task) {
    const Handle h = handle_of(session, task.gid);
    return h ? h->getStatus() : aria2::DOWNLOAD_REMOVED;
}

// Kept from our own commands and aria2's events, so the loop asks aria2 nothing.
bool TransferWorker::busy() const {
    for (const auto& [handle, task] : tasks) {
        if (task.deleting || (task.running && !task.done)) return true;
    }
    return false;
}

void TransferWorker::conclude(Task& task, std::int32_t stat) {
    task.state.stat = stat;
    task.state.speed = 0;
    task.state.connections = 0;
    task.done = true;
    changed = true;
}

void TransferWorker::fail(Task& task, std::int32_t code) {
    task.state.fail_code = code;
    conclude(task, kFailed);
}

void TransferWorker::adopt(std::map<std::int32_t, TaskDescription>& fresh) {
    for (auto& [handle, description] : fresh) {
        Task task;
        task.state.file_name = safe_file_name(description.file_name);
        task.description = std::move(description);
        tasks.emplace(handle, std::move(task));
    }
}

// A new or unpaused download only starts at aria2's next pass; pausing and unpausing it
// once more makes it start at once.
void TransferWorker::kick(aria2::A2Gid gid) {
    if (aria2::pauseDownload(session, gid, true) == 0) aria2::unpauseDownload(session, gid);
}

void TransferWorker::begin(Task& task) {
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
    const fs::path partial = task.folder / task.partial;
    const fs::path control = partial.string() + ".aria2";
    // Without its control file a partial file cannot be trusted: its holes would be
    // taken as downloaded bytes.
    if (!description.resume || !fs::exists(control, ec)) {
        remove_quietly(partial);
        remove_quietly(control);
    }
    task.state.file_name = description.disable_auto_rename ? task.name : free_file_name(task.folder, task.name);

    aria2::KeyVals options = {
        {"dir", task.folder.string()},
        {"out", task.partial},
        {"continue", description.resume ? "true" : "false"},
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
        {"user-agent", "Tarrow/1.0"},
    };
    if (!description.referer.empty()) options.emplace_back("referer", normalise_address(description.referer));
    if (!description.cookies.empty()) options.emplace_back("header", "Cookie: " + description.cookies);
    aria2::A2Gid gid = 0;
    if (aria2::addUri(session, &gid, {url}, options) != 0) return fail(task, XL_FAIL_BAD_ADDRESS);
    task.gid = gid;
    task.running = true;
    task.state.stat = kDownloading;
    task.state.max_connections = kConnections;
    kick(gid);
    changed = true;
}

void TransferWorker::apply(std::int32_t handle, Command command) {
    Task* task = find(handle);
    if (task == nullptr || task->done) return;
    switch (command) {
    case Command::Start:
        if (task->gid == 0) {
            begin(*task);
        } else if (!task->running) {
            aria2::unpauseDownload(session, task->gid);
            kick(task->gid);
            task->running = true;
            task->state.stat = kDownloading;
            changed = true;
        }
        break;
    case Command::Stop:
        if (task->gid != 0) aria2::pauseDownload(session, task->gid, true);
        // aria2 still needs passes to close the connections of a pausing download.
        task->running = task->gid != 0 && status_of(*task) != aria2::DOWNLOAD_PAUSED;
        task->state.stat = kPaused;
        task->state.speed = 0;
        task->state.connections = 0;
        changed = true;
        break;
    case Command::Delete:
        fail(*task, XL_FAIL_REMOVED);
        if (task->gid != 0 && aria2::removeDownload(session, task->gid, true) == 0 &&
            status_of(*task) != aria2::DOWNLOAD_REMOVED) {
            task->deleting = true;  // its files are removed once aria2 lets go of them
        } else {
            remove_partial(*task);
        }
        break;
    }
}

void TransferWorker::remove_partial(Task& task) {
    task.deleting = false;
    if (task.folder.empty() || task.partial.empty()) return;
    remove_quietly(task.folder / task.partial);
    remove_quietly(task.folder / (task.partial + ".aria2"));
}

void TransferWorker::finish(Task& task) {
    const std::string target =
        task.description.disable_auto_rename ? task.name : free_file_name(task.folder, task.state.file_name);
    std::error_code ec;
    fs::rename(task.folder / task.partial, task.folder / target, ec);
    if (ec) return fail(task, XL_FAIL_MOVE_INTO_PLACE);
    remove_quietly(task.folder / (task.partial + ".aria2"));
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
        if (task->deleting && (event == aria2::EVENT_ON_DOWNLOAD_STOP || event == aria2::EVENT_ON_DOWNLOAD_ERROR ||
                               event == aria2::EVENT_ON_DOWNLOAD_COMPLETE)) {
            remove_partial(*task);
            continue;
        }
        if (event == aria2::EVENT_ON_DOWNLOAD_STOP || event == aria2::EVENT_ON_DOWNLOAD_COMPLETE ||
            event == aria2::EVENT_ON_DOWNLOAD_ERROR) {
            task->running = false;
        } else if (event == aria2::EVENT_ON_DOWNLOAD_PAUSE) {
            // The pause of a start-up kick is undone at once; only a real pause counts.
            task->running = status_of(*task) != aria2::DOWNLOAD_PAUSED;
        } else if (event == aria2::EVENT_ON_DOWNLOAD_START) {
            task->running = true;
        }
        if (task->done) continue;
        if (event == aria2::EVENT_ON_DOWNLOAD_COMPLETE) {
            refresh(*task);
            finish(*task);
        } else if (event == aria2::EVENT_ON_DOWNLOAD_ERROR) {
            const Handle h = handle_of(session, gid);
            const int code = h ? h->getErrorCode() : 1;
            fail(*task, code != 0 ? code : 1);
        }
    }
    // A delete waits for aria2 to let go of the files; a paused download lets go at once.
    for (auto& [handle, task] : tasks) {
        if (task.deleting && status_of(task) == aria2::DOWNLOAD_REMOVED) remove_partial(task);
    }
}

void TransferWorker::refresh(Task& task) {
    const Handle h = handle_of(session, task.gid);
    if (!h) return;
    task.state.total = h->getTotalLength();
    task.state.done = h->getCompletedLength();
    task.state.speed = h->getDownloadSpeed();
    task.state.connections = h->getConnections();
    const aria2::DownloadStatus status = h->getStatus();
    if (status == aria2::DOWNLOAD_ACTIVE) task.state.stat = kDownloading;
    if (status == aria2::DOWNLOAD_WAITING) task.state.stat = kWaiting;
    if (status == aria2::DOWNLOAD_PAUSED) {
        task.state.stat = kPaused;
        task.state.speed = 0;
    }
}

void TransferWorker::publish(bool force) {
    const auto now = Clock::now();
    if (!force && !changed && now - last_publish < kPublishInterval) return;
    for (auto& [handle, task] : tasks) {
        if (task.gid != 0 && !task.done) refresh(task);
    }
    std::map<std::int32_t, TaskState> states;
    for (const auto& [handle, task] : tasks) states[handle] = task.state;
    publish_(states);
    last_publish = now;
    changed = false;
}

}  // namespace xldl
