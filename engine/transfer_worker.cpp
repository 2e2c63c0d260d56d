#include "engine/transfer_worker.h"

#include "engine/engine_limits.h"
#include "engine/file_names.h"
#include "engine/proxy_choice.h"
#include "engine/receive_buffer.h"
#include "engine/resume_record.h"
#include "engine/web_address.h"
#include "engine/xldl.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

namespace xldl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 16;
constexpr auto kPublishInterval = std::chrono::milliseconds(200);
constexpr std::int64_t kPiece = 1 << 20;  // aria2's piece-length and min-split-size: one connection's share
constexpr std::int64_t kBlock = 16 * 1024;  // aria2 counts a piece's bytes in blocks of this size
constexpr const char* kUserAgent = "Tarrow/1.0";
constexpr const char* kControlSuffix = ".aria2";
constexpr const char* kIdentitySuffix = ".id";
// How long the question whether a server takes pipelined requests may take, after the first
// answer; a server that has not answered by then does not get them. Asking is worth it only
// where it is nearly free: a big file's start waits for it, and on a far server each piece
// may still wait a round trip for its request, which could cost more than it gains.
constexpr auto kPipelineCheckPatience = std::chrono::milliseconds(100);
// Below this, each connection has a piece or two to fetch: pipelining would gain nothing.
constexpr std::int64_t kPipelineWorth = 2 * kConnections * kPiece;
// How often a transfer that aria2 gave up on is started over because the server's file changed.
constexpr int kMaxVersionChanges = 3;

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

// Header values go out only without bytes that could end the line.
std::string header_value(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    }
    return out;
}

RemoteIdentity identity_of(const RemoteFile& remote) { return {remote.length, remote.etag, remote.last_modified}; }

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

void TransferWorker::begin_session() {
    stall_window_ = stall_window();
    open_session(false);
}

void TransferWorker::open_session(bool secure) {
    secure_ = secure;
    // Making a session with the system's certificate authorities reads them all, the
    // largest part of the engine's start; it runs beside the tasks' locks and server questions.
    opener_ = std::thread([this, secure] {
        aria2::KeyVals options = {
            {"auto-save-interval", "2"},  // a killed process loses at most a few seconds
            // The caller's queue decides how many run: a task started is a task running.
            {"max-concurrent-downloads", "100000"},
            {"max-download-result", "64"},  // read at once on each end; more would only grow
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
        // An empty list of authorities: every certificate is refused, nothing goes unchecked.
        if (!secure) options.emplace_back("ca-certificate", "/dev/null");
        if (const auto buffer = receive_buffer()) options.emplace_back("socket-recv-buffer-size", std::to_string(*buffer));
        aria2::SessionConfig config;
        config.keepRunning = true;       // paused downloads must survive an empty queue
        config.useSignalHandler = false;  // the program's signals stay the program's
        config.downloadEventCallback = &TransferWorker::on_event;
        config.userData = this;
        session = aria2::sessionNew(options, config);
    });
}

bool TransferWorker::session_ready() {
    // The session is the opener's until it is joined, the engine thread's after.
    if (opener_.joinable()) opener_.join();
    return session != nullptr;
}

void TransferWorker::end_session() {
    if (!session_ready()) return;
    // Ending the session writes the control files of unfinished downloads, so they resume.
    aria2::shutdown(session, true);
    while (aria2::run(session, aria2::RUN_ONCE) == 1) {
    }
    aria2::sessionFinal(session);
    session = nullptr;
    events.clear();
}

void TransferWorker::close_session() {
    for (auto& [handle, task] : tasks) task.probe.reset();  // cancels and joins
    retired_.clear();
    write_behind.watch({});
    written_.clear();
    end_session();
    for (auto& [handle, task] : tasks) {
        drop_if_empty(task);
        task.lock.release();
    }
}

// The lock creates the partial file at the start; one that never got a byte holds nothing
// worth continuing, and goes when its task ends.
void TransferWorker::drop_if_empty(Task& task) {
    if (!task.lock.still_named()) return;
    std::error_code ec;
    if (fs::file_size(path_of(task), ec) != 0 || ec || fs::exists(path_of(task, kControlSuffix), ec)) return;
    remove_quietly(path_of(task));
    remove_quietly(path_of(task, kIdentitySuffix));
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
    if (switching_) return true;  // aria2 is letting go; the loop must see it through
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
    task.regroup = false;
    task.parked.reset();
    if (task.probe) retire(std::move(task.probe));  // lines still answering are of no use now
    changed = true;
}

void TransferWorker::retire(std::unique_ptr<Probe> probe) {
    probe->cancel();
    retired_.push_back(std::move(probe));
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
    if (!task.lock.still_named()) {
        switch (task.lock.take(path_of(task))) {
        case PartialLock::Outcome::taken:
            break;
        case PartialLock::Outcome::busy:
            return fail(task, XL_FAIL_FILE_BUSY);  // another task's files: leave them as they are
        case PartialLock::Outcome::failed:
            return fail(task, XL_FAIL_FILE_OPEN);
        }
    }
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
    std::vector<std::string> urls = {url};
    for (const std::string& line : description.lines) {
        const std::string address = normalise_address(line);
        if (is_http_address(address) && std::find(urls.begin(), urls.end(), address) == urls.end()) {
            urls.push_back(address);
        }
    }
    // A fresh start (nothing to continue, no failure to look into) asks for the first piece
    // on the task's own address: a file that fits comes whole with the answer, and the
    // download is over without aria2.
    std::error_code ec_control;
    const bool fresh = task.error_to_check == 0 && !fs::exists(path_of(task, kControlSuffix), ec_control);
    std::vector<ProbeRequest> requests;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        ProbeRequest& line = requests.emplace_back(request);
        line.url = urls[i];
        if (i == 0 && fresh) line.whole_up_to = kPiece;
        // Other lines are tried less often; a slow one holds nothing up, it joins when it answers.
        if (i > 0) line.tries = 2;
    }
    if (task.probe) retire(std::move(task.probe));
    prepare_tls(task, urls);
    task.probe = std::make_unique<Probe>(std::move(requests), wake_);
    task.probe->check = request;
    task.state.stat = kDownloading;
    task.state.max_connections = kConnections;
    changed = true;
}

void TransferWorker::take_answers() {
    for (auto& [handle, task] : tasks) {
        if (!task.probe || task.done) continue;
        if (task.probe->decided) {
            weigh_late_lines(task);
        } else {
            weigh_start(task);
        }
        if (task.probe && task.probe->all_answered() &&
            std::all_of(task.probe->weighed.begin(), task.probe->weighed.end(), [](bool w) { return w; })) {
            task.probe.reset();  // every thread has ended: joined at once
        }
    }
    std::erase_if(retired_, [](const std::unique_ptr<Probe>& p) { return p->all_answered(); });
    update_write_behind();
}

// aria2 sends the task's cookies with every request; they go no further than the task's
// own address's origin, so a line elsewhere is left out when there are any.
bool TransferWorker::may_carry_cookies(const Task& task, const std::string& url) const {
    if (task.description.cookies.empty()) return true;
    const auto own = parse_web_address(normalise_address(task.description.url));
    const auto address = parse_web_address(url);
    return own && address && same_origin(*own, *address);
}

// Another line is mixed in only when both answers name the version (ETag or Last-Modified)
// and it is the same: two servers that name none may hold other bytes of the same length.
bool TransferWorker::joins(const Task& task, const Probe& probe, std::size_t i, const RemoteIdentity& version) const {
    const RemoteFile& answer = probe.answer(i);
    return answer.fail_code == 0 && !answer.cancelled && (!version.etag.empty() || !version.last_modified.empty()) &&
           same_version(version, identity_of(answer)) && may_carry_cookies(task, probe.url(i));
}

// The task's own address sets the version as soon as it answers; when it fails, or keeps
// silent past its patience, the first other line that offers the file does. The lines that
// have answered the same version by then start with it, the others join later (the own
// address too, when it answers the same version at last).
void TransferWorker::weigh_start(Task& task) {
    Probe& probe = *task.probe;
    const bool own_answered = probe.answered(0);
    if (!own_answered && !probe.own_line_overdue()) return;
    if (own_answered && probe.answer(0).cancelled) return;
    std::size_t base = 0;
    if (!own_answered || probe.answer(0).fail_code != 0) {
        base = probe.size();
        for (std::size_t i = 1; i < probe.size() && base == probe.size(); ++i) {
            if (probe.answered(i) && probe.answer(i).fail_code == 0 && !probe.answer(i).cancelled &&
                may_carry_cookies(task, probe.url(i))) {
                base = i;
            }
        }
        if (base == probe.size()) {
            // The own address or another line may still offer it.
            if (!own_answered || !probe.all_answered()) return;
            task.error_to_check = 0;
            return fail(task, probe.answer(0).fail_code);
        }
    }
    const RemoteFile& first = probe.answer(base);
    // Requests sent back to back, one piece each, are what a server that limits the rate of
    // each request serves fastest. A big file on a single line is asked whether its server
    // answers them in turn (a round trip on a second connection), and gets them only then.
    if (base == 0 && !first.body && first.length >= kPipelineWorth && probe.size() == 1 &&
        !task.no_pipelining && probe.pipelined < 0) {
        if (probe.pipelined == -1) ask_pipelining(probe);
        return;
    }
    const RemoteIdentity version = identity_of(first);
    if (const std::int32_t checking = std::exchange(task.error_to_check, 0); checking != 0) {
        // aria2 gave up on the transfer: another version of the file is started over;
        // the same one failed for its own reason, unless its requests were pipelined:
        // then it continues once more without.
        const RemoteIdentity& was = task.identity;
        const bool same = was.etag.empty() && was.last_modified.empty() ? was.length == version.length
                                                                        : same_remote_file(was, version);
        // A failure in the session without authorities may be an https address on the way:
        // it is tried once more in the session with them.
        if (same && !task.pipelining && !std::exchange(task.tls_retry, false)) return fail(task, checking);
        if (same) {
            task.no_pipelining = true;
        } else if (++task.version_checks > kMaxVersionChanges) {
            return fail(task, XL_FAIL_REMOTE_CHANGED);
        }
    }
    task.pipelining = base == 0 && probe.pipelined == 1 && !task.no_pipelining;
    probe.decided = true;
    task.lines = {probe.url(base)};
    for (std::size_t i = 0; i < probe.size(); ++i) {
        if (!probe.answered(i)) continue;
        probe.weighed[i] = true;
        if (i != base && joins(task, probe, i, version)) task.lines.push_back(probe.url(i));
    }
    const RemoteFile remote = first;  // hand_over may end the task, and with it the probe
    hand_over(task, remote, task.lines);
}

void TransferWorker::ask_pipelining(Probe& probe) {
    probe.pipelined = -2;  // asked, no answer yet
    ProbeRequest check = probe.check;
    check.patience = std::min<std::chrono::milliseconds>(check.patience, kPipelineCheckPatience);
    probe.run_beside([p = &probe, check](const std::atomic<bool>& cancel) {
        p->pipelined = answers_pipelined(check, cancel) ? 1 : 0;
    });
}

// A line that answers once the transfer is under way joins it when it offers the same
// version; one that offers another, or fails, is never used.
void TransferWorker::weigh_late_lines(Task& task) {
    Probe& probe = *task.probe;
    bool more = false;
    for (std::size_t i = 0; i < probe.size(); ++i) {
        if (probe.weighed[i] || !probe.answered(i)) continue;
        probe.weighed[i] = true;
        if (joins(task, probe, i, task.identity) &&
            std::find(task.lines.begin(), task.lines.end(), probe.url(i)) == task.lines.end()) {
            task.lines.push_back(probe.url(i));
            more = true;
        }
    }
    if (!more || task.gid == 0) return;
    // Already letting go (for another line that joined): it takes every line then.
    if (!task.letting_go) {
        task.regroup = true;
        let_go(task);
    }
}

void TransferWorker::hand_over(Task& task, const RemoteFile& remote, const std::vector<std::string>& lines) {
    const fs::path partial = path_of(task), control = path_of(task, kControlSuffix),
                   identity_file = path_of(task, kIdentitySuffix);
    const RemoteIdentity now = identity_of(remote);
    // Continue only what was started from this very file; anything else (another version
    // of it, an unreadable or empty control file, one of another length) starts over.
    std::optional<ControlSummary> kept;
    std::error_code ec;
    if ((task.description.resume || task.started_before) && fs::is_regular_file(partial, ec)) {
        const auto saved = read_identity(identity_file);
        const auto summary = read_control_file(control);
        if (saved && summary && same_remote_file(*saved, now) && summary->total == now.length) kept = summary;
    }
    // A file that came whole needs no aria2, so it never waits for the session to be made.
    const bool whole = remote.body && !kept;
    if (!whole && (switching_ || (!secure_ && needs_tls(task, remote)))) {
        task.parked = remote;
        task.parked->body.reset();
        return begin_switch();
    }
    if (!whole && !session_ready()) return fail(task, XL_FAIL_UNKNOWN);  // aria2 could not be set up
    if (!kept) {
        // Emptied, not removed: the lock is the file's, and stays with the task.
        if (!task.lock.empty_file()) remove_quietly(partial);
        remove_quietly(control);
        remove_quietly(identity_file);
        // Without it, no resume later: no harm. A file that came whole needs none.
        if (now.length >= 0 && !remote.body) (void)write_identity(identity_file, now);
    }
    task.started_before = true;
    if (whole) return finish_whole(task, now, *remote.body);

    if (lines.size() != 1) task.pipelining = false;
    aria2::KeyVals options = {
        {"dir", task.folder.string()},
        {"out", task.partial},
        {"continue", kept ? "true" : "false"},
        // Blocks reserved ahead spare the file system its allocation on every write (about a
        // tenth of a big download's CPU) and find a full disk before the first byte. Where
        // the file system cannot, the file grows as it is written.
        {"file-allocation", task.lock.can_reserve() ? "falloc" : "none"},
        {"max-connection-per-server", std::to_string(kConnections)},
        {"split", std::to_string(kConnections)},
        {"min-split-size", "1M"},  // so the last ranges are split again and no connection idles
        {"piece-length", "1M"},
        // With them aria2 asks for one piece a request, the next asked before this one ends.
        {"enable-http-pipelining", task.pipelining ? "true" : "false"},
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
    // The same proxies as the probe's, whatever case the environment wrote them in.
    const ProxyEnvironment proxies = proxy_environment();
    if (!proxies.http.empty()) options.emplace_back("http-proxy", proxies.http);
    if (!proxies.https.empty()) options.emplace_back("https-proxy", proxies.https);
    if (!proxies.no_proxy.empty()) options.emplace_back("no-proxy", no_proxy_for_aria2(proxies.no_proxy));
    // Every request asks for this version only: a server whose file changed refuses (412),
    // and the transfer ends rather than mixing the versions' bytes. A weak ETag cannot be
    // asked for this way.
    if (!now.etag.empty() && now.etag.rfind("W/", 0) != 0) {
        options.emplace_back("header", "If-Match: " + header_value(now.etag));
    } else if (!now.last_modified.empty()) {
        options.emplace_back("header", "If-Unmodified-Since: " + header_value(now.last_modified));
    }
    aria2::A2Gid gid = 0;
    if (aria2::addUri(session, &gid, lines, options) != 0) return fail(task, XL_FAIL_BAD_ADDRESS);
    task.gid = gid;
    task.identity = now;
    task.state.total = std::max<std::int64_t>(0, remote.length);
    task.state.done = kept ? kept->completed : 0;
    task.reported_done = -1;
    task.watch.restart(Clock::now());
    task.state.stat = kDownloading;
    changed = true;
    kick(gid);
}

void TransferWorker::finish_whole(Task& task, const RemoteIdentity& identity, const std::string& body) {
    task.identity = identity;
    task.state.total = static_cast<std::int64_t>(body.size());
    const int fd = ::open(path_of(task).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    bool written = fd >= 0;
    for (std::size_t at = 0; written && at < body.size();) {
        const ssize_t n = ::write(fd, body.data() + at, body.size() - at);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) at += static_cast<std::size_t>(n);
    }
    // As aria2 does on completion: the file is on disk before it takes its name.
    written = written && ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!written) {
        (void)task.lock.empty_file();
        return fail(task, XL_FAIL_FILE_IO);
    }
    changed = true;
    finish(task);
}

void TransferWorker::let_go(Task& task) {
    task.letting_go = true;
    if (aria2::removeDownload(session, task.gid, true) != 0) after_let_go(task);  // aria2 had it no more
}

void TransferWorker::after_let_go(Task& task) {
    task.gid = 0;
    task.letting_go = false;
    changed = true;
    if (task.remove_files) {
        remove_partial(task);
    } else if (task.start_again && !task.done) {
        task.start_again = false;
        task.regroup = false;
        ask_server(task);
    } else if (std::exchange(task.regroup, false) && !task.done) {
        // More lines for the same version: aria2 continues the file it saved on letting go.
        RemoteFile again;
        again.length = task.identity.length;
        again.etag = task.identity.etag;
        again.last_modified = task.identity.last_modified;
        hand_over(task, again, task.lines);
    }
}

void TransferWorker::apply(std::int32_t handle, Command command, const std::string& url) {
    Task* task = find(handle);
    if (task == nullptr || task->done) return;
    switch (command) {
    case Command::AddLine:
        if (!task->started_before && !task->probe) task->description.lines.push_back(url);
        break;
    case Command::Start:
        if (task->probe || task->parked || (task->gid != 0 && !task->letting_go)) break;
        task->error_to_check = 0;  // a fresh start, not the check after a failure
        task->state.stat = kDownloading;
        changed = true;
        if (task->letting_go) {
            task->start_again = true;
        } else {
            ask_server(*task);
        }
        break;
    case Command::Stop:
        // A file that was coming whole with the answer has nothing written yet.
        if (task->probe && task->probe->progress().length >= 0 && task->gid == 0) task->state.done = 0;
        if (task->probe) retire(std::move(task->probe));
        task->error_to_check = 0;
        task->start_again = false;
        task->regroup = false;
        task->parked.reset();
        if (task->gid != 0 && !task->letting_go) let_go(*task);
        task->state.stat = kPaused;
        task->state.speed = 0;
        task->state.connections = 0;
        changed = true;
        break;
    case Command::Delete:
        fail(*task, XL_FAIL_REMOVED);  // retires its probe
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
    // Finished means the whole file the server announced, never less or more.
    std::error_code ec;
    const auto size = fs::file_size(path_of(task), ec);
    if (task.identity.length >= 0 && (ec || size != static_cast<std::uintmax_t>(task.identity.length))) {
        remove_partial(task);
        return fail(task, XL_FAIL_LENGTH_MISMATCH);
    }
    const std::string target =
        task.description.disable_auto_rename ? task.name : free_file_name(task.folder, task.state.file_name);
    fs::rename(path_of(task), task.folder / target, ec);
    if (ec) return fail(task, XL_FAIL_MOVE_INTO_PLACE);
    remove_quietly(path_of(task, kControlSuffix));
    remove_quietly(path_of(task, kIdentitySuffix));
    task.state.file_name = target;
    task.state.done = task.state.total;
    conclude(task, kFinished);
}

void TransferWorker::run_once() {
    if (session != nullptr) aria2::run(session, aria2::RUN_ONCE);
    handle_events();
    finish_switch();
}

namespace {

// Whether a transfer over these addresses may reach an https server: one of them is https
// (or cannot be read), or a proxy, which may itself be spoken to over TLS, is set.
bool may_reach_tls(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        if (const auto address = parse_web_address(url); !address || address->tls) return true;
    }
    const ProxyEnvironment proxies = proxy_environment();
    return !proxies.http.empty() || !proxies.https.empty();
}

}  // namespace

bool TransferWorker::needs_tls(const Task& task, const RemoteFile& remote) const {
    return task.failed_without_tls || remote.tls || may_reach_tls(task.lines);
}

void TransferWorker::prepare_tls(const Task& task, const std::vector<std::string>& urls) {
    if (secure_ || switching_) return;
    if (!task.failed_without_tls && !may_reach_tls(urls)) return;
    for (const auto& [handle, other] : tasks) {
        if (other.gid != 0 || other.letting_go) return;  // remade when the task is handed over
    }
    end_session();
    open_session(true);
}

void TransferWorker::begin_switch() {
    if (!switching_) {
        switching_ = true;
        for (auto& [handle, task] : tasks) {
            if (task.gid == 0 || task.letting_go || task.done) continue;
            // Handed over again, continuing its partial file, once the session is remade.
            task.regroup = true;
            let_go(task);
        }
    }
    finish_switch();
}

void TransferWorker::finish_switch() {
    if (!switching_) return;
    for (const auto& [handle, task] : tasks) {
        if (task.gid != 0 || task.letting_go) return;
    }
    switching_ = false;
    if (!secure_) {
        end_session();
        open_session(true);
    }
    for (auto& [handle, task] : tasks) {
        if (!task.parked || task.done) continue;
        const RemoteFile remote = *std::exchange(task.parked, std::nullopt);
        hand_over(task, remote, task.lines);
    }
    changed = true;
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
            changed = true;
            if (task->remove_files) {
                remove_partial(*task);
            } else if (!task->done) {
                // Refusals of the version asked for look like any other failure: ask the
                // server whether its file changed before giving up.
                task->error_to_check = fail_code_of(code);
                if (!secure_ && !task->failed_without_tls) task->failed_without_tls = task->tls_retry = true;
                ask_server(*task);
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
        if (task.probe && task.gid == 0 && !task.done) {
            // A file coming whole with the server's answer: as far as it has come.
            if (const std::int64_t length = task.probe->progress().length; length >= 0) {
                task.state.total = length;
                task.state.done = std::min(length, task.probe->progress().received.load());
            }
            continue;
        }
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
    // An end is published once its files are settled and its lock is free, so whoever
    // reads it may start the file again at once; the task is forgotten after that.
    std::map<std::int32_t, TaskState> states;
    std::vector<std::int32_t> ended;
    for (auto& [handle, task] : tasks) {
        if (!task.done) {
            states[handle] = task.state;
        } else if (settled(task)) {
            if (task.state.fail_code != XL_FAIL_FILE_BUSY) drop_if_empty(task);
            task.lock.release();
            states[handle] = task.state;
            ended.push_back(handle);
        }
    }
    publish_(states);
    for (const std::int32_t handle : ended) tasks.erase(handle);
    last_publish = now;
    changed = false;
}

bool TransferWorker::settled(const Task& task) {
    return task.done && task.gid == 0 && !task.letting_go && !task.remove_files && !task.probe;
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
