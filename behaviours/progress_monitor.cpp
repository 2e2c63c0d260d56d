#include "behaviours/progress_monitor.h"

#include "behaviours/daemon_tasks.h"
#include "behaviours/transfer_queue.h"
#include "engine_binding/progress_format.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <optional>
#include <string>

namespace {

constexpr int kFile = 0, kTotal = 1, kDone = 2, kSpeed = 3, kProgress = 4, kStatus = 5;

// A task's state as either backend reports it.
struct Progress {
    std::int32_t stat = 0;
    std::int32_t fail_code = 0;
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int32_t speed = 0;
    float fraction = 0;
    std::optional<Text> file;  // the engine's file name; the daemon's rows keep theirs
};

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
    // The daemon is asked with a short bound, and not again in this tick once it did not answer.
    std::optional<remote::RpcError> daemon_down;
    const std::size_t n = state_.task_handles.size();
    for (std::size_t r = 0; r < n && r < state_.task_handles.size(); ++r) {
        const int row = static_cast<int>(r);
        Progress p;
        bool known = false;
        if (on_daemon(state_, r)) {
            const std::string gid = state_.downloads.records()[r].gid;
            if (!gid.empty()) {
                auto answer = daemon_down ? remote::RpcResult<remote::RemoteTaskState>(*daemon_down)
                                          : daemon_client(state_, std::chrono::seconds(2)).status(gid);
                if (answer) {
                    const remote::RemoteTaskState& t = answer.value();
                    p = Progress{t.stat, t.fail_code, t.total_bytes, t.done_bytes, t.bytes_per_second, t.fraction(), {}};
                    known = true;
                } else {
                    if (daemon_down_cause(answer.error())) daemon_down = answer.error();
                    // Said in the row, not in a message box every second.
                    const Text status = list.cell_text(row, kStatus);
                    if (status != paused && status != cancelled) {
                        list.set_cell_text(row, kStatus, daemon_status_text(answer.error()));
                    }
                }
            }
        } else {
            TaskInfo& info = state_.task_info;
            if (state_.engine.XL_QueryTaskInfoEx(state_.task_handles[r], info.address()) != 0) {
                p = Progress{info.stat(), info.fail_code(), info.nTotalSize(), info.nTotalDownload(),
                             info.nSpeed(), info.fPercent(), info.szFilename()};
                known = true;
            }
        }
        if (known) {
            const std::int32_t st = p.stat;
            if (st == 4 || st == 1) {
                const Text name = list.cell_text(row, kFile);
                const Text message = st == 4 ? name + utf8_to_ansi(" 下载完成") : failure_message(name, p.fail_code);
                const DownloadRecord& record = state_.downloads.records()[r];
                const SelectionReports::Ended ended = state_.reports.ended(
                    record.folder + "/" + record.name, st == 4, name,
                    name + utf8_to_ansi(",代码：") + std::to_string(p.fail_code));
                // The daemon keeps the file; its list need not keep the ended task.
                if (on_daemon(state_, r)) {
                    (void)daemon_client(state_, std::chrono::seconds(2)).remove(state_.downloads.records()[r].gid);
                }
                // Finished or failed, the download leaves the list and its file before the
                // message waits for the user: a crash meanwhile must not bring it back.
                if (r < state_.task_queue.size()) {
                    drop_download_row(state_, window_, r);
                } else {
                    state_.task_handles.erase(state_.task_handles.begin() + static_cast<std::ptrdiff_t>(r));
                    list.delete_row(row);
                }
                // The box waits for the user, not the list: the tick and the queue go on.
                if (!ended.in_group) platform::show_message_later(message, title, {});
                if (ended.report) platform::show_message_later(*ended.report, title, {});
                break;
            }
            list.set_cell_text(row, kTotal, format_size(p.total));
            list.set_cell_text(row, kDone, format_size(p.done));
            list.set_cell_text(row, kSpeed, format_speed(p.speed));
            if (p.file) list.set_cell_text(row, kFile, *p.file);
            list.set_cell_text(row, kProgress, format_fixed2(static_cast<double>(p.fraction) * 100) + "%");
            const Text status = list.cell_text(row, kStatus);
            const bool queued = st == 5 || (r < state_.task_queue.size() && state_.task_queue[r] == QueueState::waiting);
            if (status != paused && status != cancelled) list.set_cell_text(row, kStatus, queued ? waiting : downloading);
        }
        platform::process_window_events();
    }
    start_due_downloads(state_, window_);  // places freed by finished downloads go to those waiting
    ticking_ = false;
}
