#include "behaviours/progress_monitor.h"

#include "behaviours/transfer_queue.h"
#include "engine_binding/progress_format.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <string>

namespace {

constexpr int kFile = 0, kTotal = 1, kDone = 2, kSpeed = 3, kProgress = 4, kStatus = 5;

}  // namespace

void ProgressMonitor::on_tick() {
    if (ticking_) return;
    ticking_ = true;
    platform::ReportList& list = *window_.download_list();
    const Text title = utf8_to_ansi("下载器提示");
    const Text downloading = utf8_to_ansi("下载中");
    const Text paused = utf8_to_ansi("暂停中");
    const Text cancelled = utf8_to_ansi("已取消");
    const Text waiting = utf8_to_ansi("等待中");
    const std::size_t n = state_.task_handles.size();
    for (std::size_t r = 0; r < n && r < state_.task_handles.size(); ++r) {
        const int row = static_cast<int>(r);
        TaskInfo& info = state_.task_info;
        if (state_.engine.XL_QueryTaskInfoEx(state_.task_handles[r], info.address()) != 0) {
            const std::int32_t st = info.stat();
            if (st == 4 || st == 1) {
                const Text name = list.cell_text(row, kFile);
                const Text message = st == 4 ? name + utf8_to_ansi(" 下载完成")
                                             : name +
                                                   utf8_to_ansi(" 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：") +
                                                   std::to_string(info.fail_code());
                // Finished or failed, the download leaves the list and its file before the
                // message waits for the user: a crash meanwhile must not bring it back.
                if (r < state_.task_queue.size()) {
                    drop_download_row(state_, window_, r);
                } else {
                    state_.task_handles.erase(state_.task_handles.begin() + static_cast<std::ptrdiff_t>(r));
                    list.delete_row(row);
                }
                platform::show_message(message, title);
                break;
            }
            list.set_cell_text(row, kTotal, format_size(info.nTotalSize()));
            list.set_cell_text(row, kDone, format_size(info.nTotalDownload()));
            list.set_cell_text(row, kSpeed, format_speed(info.nSpeed()));
            list.set_cell_text(row, kFile, info.szFilename());
            list.set_cell_text(row, kProgress, format_fixed2(static_cast<double>(info.fPercent()) * 100) + "%");
            const Text status = list.cell_text(row, kStatus);
            const bool queued = st == 5 || (r < state_.task_queue.size() && state_.task_queue[r] == QueueState::waiting);
            if (status != paused && status != cancelled) list.set_cell_text(row, kStatus, queued ? waiting : downloading);
        }
        platform::process_window_events();
    }
    start_due_downloads(state_, window_);  // places freed by finished downloads go to those waiting
    ticking_ = false;
}
