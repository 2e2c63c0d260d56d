/*
 * Turns what the transfer manager reports into the texts the window shows: short words for the
 * narrow state column, full reasons for boxes and tooltips, the message when a lone download ends,
 * and the summary of a finished selection. problem_text feeds state_text, problem_reason feeds
 * ended_text and selection_report_text, and shown_name picks the name they all use. Every literal
 * goes through utf8_to_ansi before it is joined to a Text; numbers from std::to_string and "\n"
 * are joined as they are.
 */
#include "behaviours/transfer_texts.h"

#include "ground/text.h"

#include <string>

namespace {

// Converts the prefix and appends the decimal code, so ("失败(", 7) gives "失败(7"; the caller adds
// any closing bracket.
Text with_code(const char* utf8, std::int32_t code) { return utf8_to_ansi(utf8) + std::to_string(code); }

// The failure of the engine or the daemon has the Part's message; other holds say why.
bool engine_failure(const TransferProblem& problem) {
    return problem.kind == ProblemKind::engine_failed || problem.kind == ProblemKind::daemon_error;
}

}  // namespace

Text problem_text(const TransferProblem& problem) {
    // At most about five characters: the state column is narrow; the reason says the rest.
    switch (problem.kind) {
    // none leaves the switch and gets the empty text below, so a row without a problem shows
    // nothing here.
    case ProblemKind::none: break;
    case ProblemKind::no_engine: return utf8_to_ansi("无下载引擎");
    case ProblemKind::engine_init_failed: return utf8_to_ansi("引擎未启动");
    case ProblemKind::create_failed: return utf8_to_ansi("无法创建");
    case ProblemKind::start_failed: return utf8_to_ansi("无法开始");
    case ProblemKind::engine_failed:
    // Both kinds share one short word with the code; only problem_reason tells the engine from the
    // aria2 daemon.
    case ProblemKind::daemon_error: return with_code("失败(", problem.code) + ")";
    case ProblemKind::size_mismatch: return utf8_to_ansi("大小不符");
    case ProblemKind::no_address: return utf8_to_ansi("无下载地址");
    case ProblemKind::gone_from_drive: return utf8_to_ansi("网盘已删除");
    case ProblemKind::daemon_down: return utf8_to_ansi("连不上 aria2");
    case ProblemKind::paused_remotely: return utf8_to_ansi("别处已暂停");
    case ProblemKind::list_unwritable: return utf8_to_ansi("列表未保存");
    case ProblemKind::bad_path: return utf8_to_ansi("路径不可用");
    }
    // Also reached by any kind value not listed in the switch.
    return {};
}

Text problem_reason(const TransferProblem& problem) {
    Text reason;
    switch (problem.kind) {
    case ProblemKind::none: return {};
    case ProblemKind::no_engine: reason = utf8_to_ansi("找不到下载引擎"); break;
    case ProblemKind::engine_init_failed: reason = utf8_to_ansi("下载引擎无法启动"); break;
    case ProblemKind::create_failed: reason = utf8_to_ansi("下载引擎无法创建任务"); break;
    case ProblemKind::start_failed: reason = utf8_to_ansi("下载引擎无法开始任务"); break;
    case ProblemKind::engine_failed: reason = with_code("下载失败，代码 ", problem.code); break;
    case ProblemKind::size_mismatch: reason = utf8_to_ansi("下载完的文件大小与网盘中的不符"); break;
    case ProblemKind::no_address: reason = utf8_to_ansi("暂时无法获取下载地址"); break;
    case ProblemKind::gone_from_drive: reason = utf8_to_ansi("网盘中已没有此文件"); break;
    case ProblemKind::daemon_error: reason = with_code("aria2 服务下载失败，代码 ", problem.code); break;
    case ProblemKind::daemon_down: reason = utf8_to_ansi("无法连接 aria2 服务"); break;
    case ProblemKind::paused_remotely: reason = utf8_to_ansi("已在 aria2 的其他界面中暂停"); break;
    case ProblemKind::list_unwritable: reason = utf8_to_ansi("无法保存下载列表"); break;
    case ProblemKind::bad_path: reason = utf8_to_ansi("无法保存到这个文件夹"); break;
    }
    // The detail, when there is one, goes after the reason in full-width brackets, e.g.
    // "无法保存到这个文件夹（…）"; none has already returned, so it never shows a bare detail.
    if (!problem.detail.empty()) reason += utf8_to_ansi("（") + problem.detail + utf8_to_ansi("）");
    return reason;
}

Text state_text(const TransferView& view) {
    switch (view.state) {
    case TransferState::waiting: return utf8_to_ansi("等待中");
    case TransferState::starting:
    case TransferState::running: return utf8_to_ansi("下载中");
    // A pause caused by a problem shows that problem's short word; a plain pause shows "暂停中".
    case TransferState::paused: return view.problem ? problem_text(view.problem) : utf8_to_ansi("暂停中");
    case TransferState::elsewhere: return utf8_to_ansi("别处下载中");
    // Blocked has no word of its own: the cell is always the problem's short text.
    case TransferState::blocked: return problem_text(view.problem);
    case TransferState::finished: return utf8_to_ansi("下载完成");
    case TransferState::deleted: return utf8_to_ansi("已删除");
    }
    return {};
}

Text shown_name(const TransferView& view) {
    if (!view.file_name.empty()) return view.file_name;
    // Falls back to the name of the target it was added under, and to an empty name when there is
    // no target.
    return view.target ? view.target->name : Text();
}

Text ended_text(const TransferView& view) {
    const Text name = shown_name(view);
    if (view.state == TransferState::finished) return name + utf8_to_ansi(" 下载完成");
    // Deleted downloads and engine or daemon failures use failure_message with the code; every
    // other hold gets its reason plus the note that the row stays in the list.
    if (view.state == TransferState::deleted || engine_failure(view.problem)) {
        return failure_message(name, view.problem.code);
    }
    return name + utf8_to_ansi(" 无法下载：") + problem_reason(view.problem) +
           utf8_to_ansi("。下载已保留在列表中，可右键“继续”或“删除”。");
}

// finished is taken as given and the failure count comes from failed.size(); files is only
// printed, not checked against their sum.
Text selection_report_text(std::size_t files, std::size_t finished, const std::vector<TransferView>& failed) {
    if (failed.empty()) return utf8_to_ansi("所选的 ") + std::to_string(files) + utf8_to_ansi(" 个文件已全部下载完成");
    Text text = utf8_to_ansi("所选的 ") + std::to_string(files) + utf8_to_ansi(" 个文件已下载结束：") +
                std::to_string(finished) + utf8_to_ansi(" 个下载完成，") + std::to_string(failed.size()) +
                utf8_to_ansi(" 个已取消下载或下载失败，如果下载失败，请尝试切换下载线路：");
    // Caps the list so the box stays readable: with 23 failures, 20 lines are listed, then "……另有 3
    // 个".
    constexpr std::size_t kListed = 20;
    for (std::size_t i = 0; i < failed.size() && i < kListed; ++i) {
        const TransferView& f = failed[i];
        // A failure without a problem, such as a deleted one, shows its state word instead of a
        // reason.
        text += "\n" + shown_name(f) + utf8_to_ansi("：") + (f.problem ? problem_reason(f.problem) : state_text(f));
    }
    if (failed.size() > kListed) {
        text += "\n" + utf8_to_ansi("……另有 ") + std::to_string(failed.size() - kListed) + utf8_to_ansi(" 个");
    }
    return text;
}
