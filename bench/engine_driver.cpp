// Downloads one address with libxldl through its C functions, for the benchmark and the
// tests that kill a download midway:
//   engine_driver URL FOLDER NAME [--resume] [--line URL]... [--trace]
// Without --resume a partial file of an earlier run is not continued; each --line adds a
// further address of the same file. --trace prints to stderr, whenever it changes, the
// time since start in ms, the bytes done and the connections: where a transfer's time goes. Exits 0 when the file is complete, 1 when the task
// failed, 2 on bad arguments.

#include "engine_binding/download_engine.h"
#include "engine_binding/task_records.h"
#include "ground/text.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// An ASCII or UTF-8 address as UTF-16LE with its zero unit (addresses are ASCII in practice).
std::string utf16(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        out += '\0';
    }
    return out + std::string(2, '\0');
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    bool resume = false, trace = false;
    std::vector<std::string> lines;
    bool ok = argc >= 4;
    for (int i = 4; ok && i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--resume") {
            resume = true;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--line" && i + 1 < argc) {
            lines.push_back(argv[++i]);
        } else {
            ok = false;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "usage: engine_driver URL FOLDER NAME [--resume] [--line URL]... [--trace]\n");
        return 2;
    }
    DownloadEngine engine;
    if (!engine.available()) {
        std::fprintf(stderr, "engine_driver: %s\n", engine.missing().c_str());
        return 2;
    }
    engine.XL_Init();
    TaskParams params;
    params.build(argv[1], utf8_to_ansi(argv[3]), utf8_to_ansi(argv[2]), std::nullopt, std::nullopt, false, true, resume);
    TaskInfo info;
    info.build();
    const std::int32_t task = engine.XL_CreateTask(params.address());
    for (const std::string& line : lines) {
        if (engine.XL_AddTaskUrl(task, utf16(line).data()) == 0) {
            std::fprintf(stderr, "engine_driver: the engine took no further line\n");
            return 2;
        }
    }
    engine.XL_StartTask(task);
    const auto ms = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    if (trace) std::fprintf(stderr, "%8.1f started\n", ms());
    std::int64_t traced_done = -1;
    int traced_connections = -1;
    while (engine.XL_QueryTaskInfoEx(task, info.address()) == 0 || (info.stat() != 4 && info.stat() != 1)) {
        if (trace && (info.nTotalDownload() != traced_done || info.nSrcUsing() != traced_connections)) {
            traced_done = info.nTotalDownload();
            traced_connections = info.nSrcUsing();
            std::fprintf(stderr, "%8.1f %lld %d\n", ms(), static_cast<long long>(traced_done), traced_connections);
        }
        // Often enough that the end is seen within a couple of milliseconds: this is a
        // whole-process benchmark, and aria2c's process ends the moment it is done.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool finished = info.stat() == 4;
    if (!finished) std::fprintf(stderr, "engine_driver: failed with code %d\n", info.fail_code());
    if (trace) std::fprintf(stderr, "%8.1f ended %lld\n", ms(), static_cast<long long>(info.nTotalDownload()));
    engine.XL_UnInit();
    if (trace) std::fprintf(stderr, "%8.1f uninit\n", ms());
    return finished ? 0 : 1;
}
