// How long a manager takes from add() of a large batch to its first start, and what a
// whole batch costs in memory and list bytes. A backend that finishes every task at its
// first poll stands in for the engine, so only the manager and its list are measured.
//   build/bin/transfer_add_bench [FILES]     (default 100000)

#include "transfers/transfer_list.h"
#include "transfers/transfer_manager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Counts start calls across every backend the manager makes; the call that finds it at 0 records
// g_first_start, which main reads after the batch has ended.
std::atomic<int> g_started{0};
Clock::time_point g_first_start;

// Stands in for every backend: start writes the one-byte file, and poll gives the same fixed
// progress entry for each task it is asked about, so no network or engine work is timed.
class InstantBackend final : public TransferBackend {
public:
    explicit InstantBackend(std::filesystem::path folder) : folder_(std::move(folder)) {}
    TransferProblem unavailable() override { return {}; }
    StartResult start(const TransferTarget& target, const Text&, const TaskHandle&) override {
        if (g_started++ == 0) g_first_start = Clock::now();
        std::ofstream(folder_ / target.name) << 'x';  // the one-byte file, as the engine would leave it
        // The handle is the start count read after the increment, turned into text.
        return {std::to_string(g_started.load()), {}};
    }
    void pause(const TaskHandle&) override {}
    bool proceed(const TaskHandle&) override { return true; }
    void remove(const TaskHandle&, const TransferTarget&) override {}
    void forget(const TaskHandle&) override {}
    PollResult poll(const std::vector<TaskHandle>& tasks) override {
        PollResult r;
        // One entry per handle asked about, in the same order as `tasks`.
        for (std::size_t i = 0; i < tasks.size(); ++i) r.tasks.push_back(TaskProgress{4, 0, 1, 1, 0, 1, {}, {}});
        return r;
    }
    void shut_down() override {}

private:
    std::filesystem::path folder_;
};

// Listener that keeps the finished count of the last BatchEnded in an update and wakes main.
class Done final : public TransferListener {
public:
    void on_update(const TransferUpdate& u) override {
        std::lock_guard lock(mutex);
        for (const BatchEnded& b : u.batches) {
            finished = b.finished;
            ended = true;
        }
        // Wakes the waiter on every update, even one with no ended batch; main's predicate
        // rechecks `ended`.
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    std::size_t finished = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for an argument that is not a number, which makes an empty batch.
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    char pattern[] = "/tmp/transfer-add-bench-XXXXXX";
    const std::filesystem::path work = mkdtemp(pattern);
    const std::filesystem::path out = work / "out";
    std::filesystem::create_directories(out);
    std::vector<NewTransfer> batch;
    batch.reserve(static_cast<std::size_t>(files));
    for (int i = 0; i < files; ++i) {
        char name[32];
        // Six-digit zero-padded names keep every name distinct up to a million files: i = 42 gives
        // "b000042.txt".
        std::snprintf(name, sizeof name, "b%06d.txt", i);
        batch.push_back(NewTransfer{std::string("/big/") + name, name, out.string(), 1, DownloadBackend::engine, 1, {}});
    }
    TransferManagerOptions options;
    options.list_file = work / "downloads.list";
    options.tick = std::chrono::milliseconds(20);
    options.keep_views = false;  // as the terminal runs it
    // Every backend kind gets an InstantBackend writing into `out`.
    options.backends = [&](DownloadBackend) { return std::make_unique<InstantBackend>(out); };
    Done done;
    {
        TransferManager manager(options);
        manager.set_listener(&done);
        // Each path gets one fixed local address, so no request goes to the service for download
        // lines.
        manager.set_address_source([](const Text& path) { return DownloadLines{{"http://127.0.0.1/" + path}, {}}; });
        // Taken just before add(), so the first-start figure covers add() itself and the manager's
        // scheduling up to the first start call.
        const auto start = Clock::now();
        manager.add(std::move(batch));
        std::unique_lock lock(done.mutex);
        // Holds the lock while waiting until on_update sets `ended`; the predicate guards against
        // spurious wakeups and updates that ended nothing.
        done.cv.wait(lock, [&] { return done.ended; });
        const auto end = Clock::now();
        const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        std::printf("%d files: first start %lld ms after add(), all %zu finished in %lld ms\n", files,
                    static_cast<long long>(ms(g_first_start - start)), done.finished,
                    static_cast<long long>(ms(end - start)));
        // Released before shut_down so that an on_update call made during shut-down can take the
        // mutex instead of waiting on main.
        lock.unlock();
        manager.shut_down();
    }
    // Read after the manager is destroyed; ru_maxrss is the process's peak in kilobytes on Linux,
    // hence the division by 1024 for megabytes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The list file is sized after shut-down, so it holds what the manager left written for the
    // whole batch.
    std::printf("peak memory %.1f MB; list file now %ju bytes\n", static_cast<double>(usage.ru_maxrss) / 1024,
                static_cast<std::uintmax_t>(std::filesystem::file_size(work / "downloads.list")));
    std::filesystem::remove_all(work);
    return 0;
}
