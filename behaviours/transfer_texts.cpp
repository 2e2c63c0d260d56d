#include "behaviours/transfer_texts.h"

#include "ground/text.h"

#include <string>

namespace {

Text with_code(const char* utf8, std::int32_t code) { return utf8_to_ansi(utf8) + std::to_string(code); }

// The failure of the engine or the daemon has the Part's message; other holds say why.
bool engine_failure(const TransferProblem& problem) {
    return problem.kind == ProblemKind::engine_failed || problem.kind == ProblemKind::daemon_error;
}

}  // namespace

Text problem_text(const TransferProblem& problem) {
    switch (problem.kind) {
    case ProblemKind::none: break;
    case ProblemKind::no_engine: return utf8_to_ansi("找不到下载引擎");
    case ProblemKind::engine_init_failed: return utf8_to_ansi("下载引擎无法启动");
    case ProblemKind::create_failed: return utf8_to_ansi("无法创建下载任务");
    case ProblemKind::start_failed: return utf8_to_ansi("无法开始下载任务");
    case ProblemKind::engine_failed: return with_code("下载失败，代码 ", problem.code);
    case ProblemKind::size_mismatch: return utf8_to_ansi("文件大小不符");
    case ProblemKind::no_address: return utf8_to_ansi("无法获取下载地址");
    case ProblemKind::gone_from_drive: return utf8_to_ansi("网盘中已没有此文件");
    case ProblemKind::daemon_error: return with_code("aria2 出错，代码 ", problem.code);
    case ProblemKind::daemon_down: return utf8_to_ansi("无法连接 aria2 服务");
    case ProblemKind::paused_remotely: return utf8_to_ansi("已在别处暂停");
    case ProblemKind::list_unwritable: return utf8_to_ansi("无法保存下载列表");
    case ProblemKind::bad_path: return utf8_to_ansi("无法保存到此文件夹");
    }
    return {};
}

Text state_text(const TransferView& view) {
    switch (view.state) {
    case TransferState::waiting: return utf8_to_ansi("等待中");
    case TransferState::starting:
    case TransferState::running: return utf8_to_ansi("下载中");
    case TransferState::paused: return view.problem ? problem_text(view.problem) : utf8_to_ansi("暂停中");
    case TransferState::elsewhere: return utf8_to_ansi("其他程序下载中");
    case TransferState::blocked: return problem_text(view.problem);
    case TransferState::finished: return utf8_to_ansi("下载完成");
    case TransferState::deleted: return utf8_to_ansi("已删除");
    }
    return {};
}

Text shown_name(const TransferView& view) {
    if (!view.file_name.empty()) return view.file_name;
    return view.target ? view.target->name : Text();
}

Text ended_text(const TransferView& view) {
    const Text name = shown_name(view);
    if (view.state == TransferState::finished) return name + utf8_to_ansi(" 下载完成");
    if (view.state == TransferState::deleted || engine_failure(view.problem)) {
        return failure_message(name, view.problem.code);
    }
    Text text = name + utf8_to_ansi(" 无法下载：") + problem_text(view.problem);
    if (!view.problem.detail.empty()) text += utf8_to_ansi("（") + view.problem.detail + utf8_to_ansi("）");
    return text + utf8_to_ansi("。下载已保留在列表中，可右键“继续”或“删除”。");
}

Text selection_report_text(std::size_t files, std::size_t finished, const std::vector<TransferView>& failed) {
    if (failed.empty()) return utf8_to_ansi("所选的 ") + std::to_string(files) + utf8_to_ansi(" 个文件已全部下载完成");
    Text text = utf8_to_ansi("所选的 ") + std::to_string(files) + utf8_to_ansi(" 个文件已下载结束：") +
                std::to_string(finished) + utf8_to_ansi(" 个下载完成，") + std::to_string(failed.size()) +
                utf8_to_ansi(" 个已取消下载或下载失败，如果下载失败，请尝试切换下载线路：");
    constexpr std::size_t kListed = 20;
    for (std::size_t i = 0; i < failed.size() && i < kListed; ++i) {
        const TransferView& f = failed[i];
        text += "\n" + shown_name(f) + utf8_to_ansi("：") + (f.problem ? problem_text(f.problem) : state_text(f));
    }
    if (failed.size() > kListed) {
        text += "\n" + utf8_to_ansi("……另有 ") + std::to_string(failed.size() - kListed) + utf8_to_ansi(" 个");
    }
    return text;
}
