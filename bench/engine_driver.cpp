// Downloads one address with libxldl through its C functions, for the benchmark and the
// tests that kill a download midway:
//   engine_driver URL FOLDER NAME [--resume]
// Without --resume a partial file of an earlier run is not continued. Exits 0 when the
// file is complete, 1 when the task failed, 2 on bad arguments.

#include "engine_binding/download_engine.h"
#include "engine_binding/task_records.h"
#include "ground/text.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const bool resume = argc == 5 && std::string(argv[4]) == "--resume";
    if (argc != 4 && !resume) {
        std::fprintf(stderr, "usage: engine_driver URL FOLDER NAME [--resume]\n");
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
    engine.XL_StartTask(task);
    while (engine.XL_QueryTaskInfoEx(task, info.address()) == 0 || (info.stat() != 4 && info.stat() != 1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool finished = info.stat() == 4;
    if (!finished) std::fprintf(stderr, "engine_driver: failed with code %d\n", info.fail_code());
    engine.XL_UnInit();
    return finished ? 0 : 1;
}
