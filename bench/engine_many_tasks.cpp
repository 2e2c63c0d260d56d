// Memory of the engine over many tasks: creates, runs and reads the end of N small
// downloads (16 at a time) from fakedrive on loopback, and prints the process's resident
// memory after the first tenth and at the end. Ended tasks are forgotten, so the two stay
// close: the goal is under 1 MiB of growth for 10 000 tasks.
//
//   engine_many_tasks [TASKS]      (default 10000)
//
// fakedrive runs in a child process, so its own bookkeeping is not counted here.

#include "engine_binding/download_engine.h"
#include "engine_binding/task_records.h"
#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "ground/text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the VmRSS line of /proc/self/status; atol skips the spaces and stops at " kB", so the
// number is KiB. Returns -1 when the line is absent.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // At least 10 tasks, so total / 10 is at least 1 and the tenth-mark sample is taken; an
    // argument of 5, or one that is not a number, gives 10.
    const int total = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    char pattern[] = "/tmp/engine-many-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path work = pattern, drive = work / "drive", out = work / "out";
    fs::create_directories(drive);
    fs::create_directories(out);
    // The single 4096-byte file every task downloads, each under its own name.
    if (!fakedrive::write_pattern_file(drive / "small.bin", 4096, 1)) return 1;

    int link_pipe[2];
    if (pipe(link_pipe) != 0) return 1;
    const pid_t server = fork();
    // Child: serves the drive, sends the link as one line, then waits in pause() until the SIGTERM
    // at the end. On failure it exits without writing, so the parent reads an empty link.
    if (server == 0) {
        fakedrive::Options options;
        options.root = drive;
        fakedrive::FakeDrive fake(options);
        if (fake.start() == 0) _exit(1);
        const std::string link = fake.link_for("/small.bin") + "\n";
        if (write(link_pipe[1], link.data(), link.size()) < 0) _exit(1);
        pause();
        _exit(0);
    }
    // The parent closes its write end so that the read loop sees end-of-file if the child dies
    // before writing.
    close(link_pipe[1]);
    std::string link;
    char c;
    while (read(link_pipe[0], &c, 1) == 1 && c != '\n') link += c;
    if (link.empty()) return 1;

    DownloadEngine engine;
    // An XL_Init result of 0 is taken as failure.
    if (!engine.available() || engine.XL_Init() == 0) return 1;
    TaskInfo info;
    info.build();
    std::vector<std::pair<std::int32_t, std::string>> running;  // handle and file name
    int started = 0, finished = 0, failed = 0;
    long after_tenth = 0;
    const auto start = std::chrono::steady_clock::now();
    while (finished + failed < total) {
        // Tops the window up to 16 tasks until all have been started.
        while (static_cast<int>(running.size()) < 16 && started < total) {
            TaskParams params;
            const std::string name = "f" + std::to_string(started) + ".bin";
            params.build(link, utf8_to_ansi(name), utf8_to_ansi(out.string()), std::nullopt, std::nullopt, false, true,
                         false);
            const std::int32_t task = engine.XL_CreateTask(params.address());
            engine.XL_StartTask(task);
            running.emplace_back(task, name);
            ++started;
        }
        for (std::size_t i = 0; i < running.size();) {
            // A task has ended only when the query returns nonzero and stat is 4 (counted
            // finished) or 1 (counted failed); anything else is still running.
            if (engine.XL_QueryTaskInfoEx(running[i].first, info.address()) != 0 &&
                (info.stat() == 4 || info.stat() == 1)) {
                if (info.stat() == 4) {
                    ++finished;
                } else {
                    ++failed;
                    std::fprintf(stderr, "%s failed with code %d\n", running[i].second.c_str(), info.fail_code());
                }
                std::error_code ec;
                // The output is deleted at once, so 10 000 files never pile up; a failure to
                // delete is ignored.
                fs::remove(out / running[i].second, ec);
                // Swap with the last entry and pop; i is not advanced, so the moved entry is
                // checked next.
                running[i] = running.back();
                running.pop_back();
            } else {
                ++i;
            }
        }
        // Sampled once, at the first pass where the ended count reaches a tenth, e.g. 1000 of
        // 10000.
        if (after_tenth == 0 && finished + failed >= total / 10) after_tenth = resident_kib();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const long at_end = resident_kib();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine.XL_UnInit();
    // Stops the fakedrive child and reaps it before the work folder is removed.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::error_code ec;
    fs::remove_all(work, ec);
    std::printf("%d tasks (%d finished, %d failed) in %.1f s; resident memory after %d: %ld KiB, at the end: %ld KiB "
                "(growth %ld KiB)\n",
                total, finished, failed, seconds, total / 10, after_tenth, at_end, at_end - after_tenth);
    return failed == 0 ? 0 : 1;
}
