/*
 * Adapts an aria2 daemon's JSON-RPC to the TransferBackend calls, with tasks named by the daemon's
 * handle. Two clients reach the same address: poller_, with the poll bound, serves only poll's
 * batched status query, and caller_, with the call bound, serves every other call. RPC errors
 * become a TransferProblem: daemon_down when the daemon as a whole cannot be used, daemon_error
 * for a failure of one call or task. A removed task's file stays on the daemon's disk.
 */
#include "transfers/daemon_backend.h"

#include "remote/aria2_client.h"

namespace {

// These kinds say nothing about one task: an unreachable daemon, a wrong secret, a bad address or
// an unreadable answer would fail every call alike.
bool whole_daemon(const remote::RpcError& error) {
    using remote::RpcErrorKind;
    return error.kind == RpcErrorKind::Unreachable || error.kind == RpcErrorKind::Unauthorized ||
           error.kind == RpcErrorKind::BadAddress || error.kind == RpcErrorKind::Malformed;
}

TransferProblem problem_of(const remote::RpcError& error) {
    return {whole_daemon(error) ? ProblemKind::daemon_down : ProblemKind::daemon_error, error.code,
            remote::rpc_error_text(error)};
}

// Copies the remote state field by field; the fraction comes from RemoteTaskState's own
// computation, not from done over total here.
TaskProgress progress_of(const remote::RemoteTaskState& t) {
    TaskProgress p;
    p.stat = t.stat;
    p.fail_code = t.fail_code;
    p.total = t.total_bytes;
    p.done = t.done_bytes;
    p.speed = t.bytes_per_second;
    p.fraction = t.fraction();
    p.failure = t.failure;
    return p;
}

}  // namespace

DaemonBackend::DaemonBackend(const std::string& address, const std::string& secret,
                             std::chrono::milliseconds poll_bound, std::chrono::milliseconds call_bound)
    : poller_(std::make_unique<remote::Aria2Client>(address, secret, poll_bound)),
      caller_(std::make_unique<remote::Aria2Client>(address, secret, call_bound)) {}

DaemonBackend::~DaemonBackend() = default;

StartResult DaemonBackend::start(const TransferTarget& target, const Text& url, const TaskHandle& previous) {
    // An empty url becomes no address at all, not one empty address, so start_on_lines can tell
    // "nothing to add".
    return start_on_lines(target, url.empty() ? std::vector<Text>{} : std::vector<Text>{url}, previous);
}

StartResult DaemonBackend::start_on_lines(const TransferTarget& target, const std::vector<Text>& urls,
                                          const TaskHandle& previous) {
    // The first address is the main one; any further ones become mirrors below.
    const Text url = urls.empty() ? Text() : urls.front();
    if (!previous.empty()) {
        // A task handed over before (by this program or another): found again, continued when paused.
        auto found = caller_->status(previous);
        if (found) {
            // Only a paused task is unpaused; an active or finished one is handed back as it is.
            if (found.value().stat == remote::kStatPaused) {
                auto continued = caller_->unpause(previous);
                if (!continued) return {{}, problem_of(continued.error())};
            }
            return {previous, {}};
        }
        // Only a task the daemon no longer knows falls through to a fresh add; any other error
        // reports failure rather than adding a second task for the same file.
        if (found.error().kind != remote::RpcErrorKind::UnknownTask) return {{}, problem_of(found.error())};
        // Without an address nothing can be added, so this is daemon_error with code 0 and no
        // text.
        if (url.empty()) return {{}, {ProblemKind::daemon_error, 0, {}}};  // lost there: needs a fresh address
    }
    remote::RemoteDownload download;
    download.url = url;
    // For urls {a, b, c}: url is a and more_urls is {b, c}; one url leaves more_urls empty.
    if (urls.size() > 1) download.more_urls.assign(urls.begin() + 1, urls.end());
    download.folder = target.folder;
    download.file_name = target.name;
    auto added = caller_->add(download);
    if (!added) return {{}, problem_of(added.error())};
    return {added.value(), {}};
}

// The result is dropped; the next poll shows whether the task really paused.
void DaemonBackend::pause(const TaskHandle& task) { (void)caller_->pause(task); }

bool DaemonBackend::proceed(const TaskHandle& task) {
    auto done = caller_->unpause(task);
    // Rejected counts as success because the task is already running.
    return done || done.error().kind == remote::RpcErrorKind::Rejected;  // already active
}

void DaemonBackend::remove(const TaskHandle& task, const TransferTarget&) {
    if (!task.empty()) (void)caller_->remove(task);  // its file stays on the daemon's disk, as aria2 does
}

void DaemonBackend::forget(const TaskHandle& task) {
    // aria2.remove on a stopped task only drops its result: nothing of it stays in the daemon's lists.
    if (!task.empty()) (void)caller_->remove(task);
}

PollResult DaemonBackend::poll(const std::vector<TaskHandle>& tasks) {
    PollResult result;
    // Sized before the empty check so the result always has one entry per asked task; entries
    // whose status failed stay default-constructed.
    result.tasks.resize(tasks.size());
    if (tasks.empty()) return result;
    auto answer = poller_->statuses(tasks);
    if (!answer) {
        result.whole = problem_of(answer.error());
        return result;
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Indexed by i, so the answer's entries match the asked tasks by position.
        const auto& one = answer.value()[i];
        if (one) result.tasks[i] = progress_of(one.value());
    }
    return result;
}
