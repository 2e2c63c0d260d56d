#include "transfers/engine_backend.h"

#include "engine_binding/download_engine.h"
#include "engine_binding/task_records.h"
#include "ground/codepage.h"
#include "ground/text.h"

#include <charconv>
#include <system_error>

namespace {

std::int32_t handle_of(const TaskHandle& task) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(task.data(), task.data() + task.size(), value);
    return ec == std::errc{} && end == task.data() + task.size() ? value : 0;
}

}  // namespace

EngineBackend::EngineBackend(std::filesystem::path library) : library_(std::move(library)) {}

EngineBackend::~EngineBackend() { shut_down(); }

bool EngineBackend::ready() {
    if (!tried_) {
        tried_ = true;
        engine_ = std::make_unique<DownloadEngine>(library_);
        if (!engine_->available()) {
            problem_ = {ProblemKind::no_engine, 0,
                        utf8_to_ansi(engine_->library_path().string() + ": " + engine_->missing())};
        } else if (engine_->XL_Init() == 0) {
            problem_ = {ProblemKind::engine_init_failed, 0, utf8_to_ansi(engine_->library_path().string())};
        } else {
            started_ = true;
        }
    }
    return started_;
}

TransferProblem EngineBackend::unavailable() {
    (void)ready();
    return problem_;
}

StartResult EngineBackend::start(const TransferTarget& target, const Text& url, const TaskHandle& previous) {
    return start_on_lines(target, {url}, previous);
}

StartResult EngineBackend::start_on_lines(const TransferTarget& target, const std::vector<Text>& urls,
                                          const TaskHandle&) {
    if (!ready()) return {{}, problem_};
    TaskParams params;
    // Always resume: a partial file left by a pause, a crash or another program goes on.
    const Text first = urls.empty() ? Text() : urls.front();
    if (params.build(first, target.name, target.folder, std::nullopt, std::nullopt, false, true, true) == nullptr) {
        return {{}, {ProblemKind::create_failed, 0, utf8_to_ansi("任务参数无法写入（路径过长？）")}};
    }
    const std::int32_t task = engine_->XL_CreateTask(params.address());
    if (task == 0) return {{}, {ProblemKind::create_failed, 0, {}}};
    // Further lines, where the engine takes them (an older one does not: the first line
    // alone then). A line it refuses (too long, too many) is left out; the others carry the file.
    for (std::size_t k = 1; k < urls.size() && engine_->has_add_task_url(); ++k) {
        if (!urls[k].empty() && urls[k] != first) {
            (void)engine_->XL_AddTaskUrl(task, text_to_wide(urls[k], codepage::kCodePageGbk).data());
        }
    }
    if (engine_->XL_StartTask(task) == 0) {
        (void)engine_->XL_DeleteTask(task);
        return {{}, {ProblemKind::start_failed, 0, {}}};
    }
    return {std::to_string(task), {}};
}

void EngineBackend::pause(const TaskHandle& task) {
    if (started_) (void)engine_->XL_StopTask(handle_of(task));
}

bool EngineBackend::proceed(const TaskHandle& task) {
    return started_ && handle_of(task) != 0 && engine_->XL_StartTask(handle_of(task)) != 0;
}

void EngineBackend::remove(const TaskHandle& task, const TransferTarget& target) {
    if (started_ && handle_of(task) != 0 && engine_->XL_DeleteTask(handle_of(task)) != 0) return;
    // Nothing runs: what an earlier run left of it goes (never the complete file).
    const std::filesystem::path base =
        std::filesystem::path(ansi_to_utf8(target.folder)) / (ansi_to_utf8(target.name) + ".tarrow-part");
    std::error_code ec;
    for (const char* suffix : {"", ".aria2", ".id"}) {
        std::filesystem::path file = base;
        file += suffix;
        std::filesystem::remove(file, ec);
    }
}

void EngineBackend::forget(const TaskHandle&) {
    // The engine lets go of a task itself once its final state has been read.
}

PollResult EngineBackend::poll(const std::vector<TaskHandle>& tasks) {
    PollResult result;
    result.tasks.resize(tasks.size());
    if (!started_) return result;
    TaskInfo info;
    if (info.build() == nullptr) return result;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (engine_->XL_QueryTaskInfoEx(handle_of(tasks[i]), info.address()) == 0) continue;
        TaskProgress p;
        p.stat = info.stat();
        p.fail_code = info.fail_code();
        p.total = info.nTotalSize();
        p.done = info.nTotalDownload();
        p.speed = info.nSpeed();
        p.fraction = info.fPercent();
        p.file_name = info.szFilename();
        result.tasks[i] = std::move(p);
    }
    return result;
}

void EngineBackend::shut_down() {
    if (started_) (void)engine_->XL_UnInit();  // stops every task and saves its resume state
    started_ = false;
}
