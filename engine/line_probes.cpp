#include "engine/line_probes.h"

#include <chrono>
#include <utility>

namespace xldl {
namespace {

// How long the other lines wait for the own line's answer before they ask too.
constexpr auto kOwnLineHeadStart = std::chrono::seconds(1);
// How long the own line may keep silent before the task may start without it: a line that
// answers at all answers within a second or two.
constexpr auto kOwnLinePatience = std::chrono::seconds(3);

}  // namespace

LineProbes::LineProbes(std::vector<ProbeRequest> requests, Wake wake) : wake_(std::move(wake)) {
    const std::size_t count = requests.size();
    for (const ProbeRequest& request : requests) urls_.push_back(request.url);
    answers_.resize(count);
    answered_ = std::make_unique<std::atomic<bool>[]>(count);
    weighed.assign(count, false);
    pending_ = static_cast<int>(count);
    progress_.moved = wake_;  // so that the progress is published
    const bool whole_first = count > 0 && requests.front().whole_up_to > 0;
    if (whole_first) requests.front().progress = &progress_;
    others_go_ = !whole_first;
    threads_.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        threads_.emplace_back([this, i, request = std::move(requests[i])] { run(i, request); });
    }
    if (count > 1) threads_.emplace_back([this] { watch_own_line(); });
}

LineProbes::~LineProbes() {
    cancel();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void LineProbes::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
    }
    go_.notify_all();
}

void LineProbes::release_others() {
    {
        std::lock_guard lock(mutex_);
        others_go_ = true;
    }
    go_.notify_all();
}

void LineProbes::run_beside(std::function<void(const std::atomic<bool>&)> job) {
    ++pending_;
    threads_.emplace_back([this, job = std::move(job)] {
        job(cancel_);
        --pending_;
        if (wake_) wake_();
    });
}

void LineProbes::watch_own_line() {
    std::unique_lock lock(mutex_);
    if (go_.wait_for(lock, kOwnLinePatience, [&] { return cancel_ || answered_[0].load(); })) return;
    if (progress_.length >= 0) return;  // not silent: its answer is bringing the whole file
    own_overdue_ = true;
    lock.unlock();
    if (wake_) wake_();
}

void LineProbes::run(std::size_t line, ProbeRequest request) {
    if (line > 0) {
        std::unique_lock lock(mutex_);
        if (!go_.wait_for(lock, kOwnLineHeadStart, [&] { return others_go_ || cancel_; })) {
            // Line 0 is slow to answer: the others ask now, unless what is slow is a whole
            // file coming with its answer, which needs nobody else.
            go_.wait(lock, [&] { return others_go_ || cancel_ || progress_.length < 0; });
        }
    }
    RemoteFile answer;
    if (cancel_) {
        answer.cancelled = true;
    } else {
        answer = probe_remote(request, cancel_);
    }
    answers_[line] = std::move(answer);
    answered_[line] = true;
    // A file that came whole is done; anything else may need the other lines.
    if (line == 0 && !answers_[0].body) release_others();
    --pending_;
    if (wake_) wake_();
}

}  // namespace xldl
