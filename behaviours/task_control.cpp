#include "behaviours/task_control.h"

#include "behaviours/transfer_queue.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QCursor>
#include <QMenu>

namespace {

constexpr int kStatus = 5;

// The selected row, read when the handler runs; -1 when none is selected or the row has
// no handle (rows and handles are briefly out of step while a tick removes a task).
int selected_task(const AppState& state, const DriveWindow& window) {
    const int s = window.download_list()->first_selected_row();
    return (s >= 0 && static_cast<std::size_t>(s) < state.task_handles.size()) ? s : -1;
}

// Rows made before the queue kept its states (none in the program) count as running.
QueueState queue_state(const AppState& state, std::size_t row) {
    return row < state.task_queue.size() ? state.task_queue[row] : QueueState::running;
}

}  // namespace

void show_task_menu(AppState&, DriveWindow& window) {
    if (window.download_list()->first_selected_row() < 0) return;
    window.task_menu()->popup(QCursor::pos());
}

void pause_task(AppState& state, DriveWindow& window) {
    const int s = selected_task(state, window);
    if (s < 0) return;
    const auto row = static_cast<std::size_t>(s);
    window.download_list()->set_cell_text(s, kStatus, utf8_to_ansi("暂停中"));
    if (state.task_handles[row] != 0) state.engine.XL_StopTask(state.task_handles[row]);
    if (row < state.task_queue.size()) {
        state.task_queue[row] = QueueState::paused;
        (void)state.downloads.set_paused(row, true);  // a lost write only loses the pause after a restart
        start_due_downloads(state, window);            // its place goes to the next one waiting
    }
}

void resume_task(AppState& state, DriveWindow& window) {
    const int s = selected_task(state, window);
    if (s < 0) return;
    const auto row = static_cast<std::size_t>(s);
    if (queue_state(state, row) == QueueState::running) {
        window.download_list()->set_cell_text(s, kStatus, utf8_to_ansi("下载中"));
        state.engine.XL_StartTask(state.task_handles[row]);
        return;
    }
    if (queue_state(state, row) != QueueState::paused) return;  // waiting already: its turn comes
    (void)state.downloads.set_paused(row, false);
    state.task_queue[row] = QueueState::waiting;
    if (!has_free_place(state.task_queue, state.max_downloads)) {
        window.download_list()->set_cell_text(s, kStatus, utf8_to_ansi("等待中"));
        return;
    }
    window.download_list()->set_cell_text(s, kStatus, utf8_to_ansi("下载中"));
    if (!begin_transfer(state, window, row) && row < state.task_queue.size() &&
        state.task_queue[row] == QueueState::waiting) {
        window.download_list()->set_cell_text(s, kStatus, utf8_to_ansi("等待中"));
    }
}

void delete_task(AppState& state, DriveWindow& window) {
    const int s = selected_task(state, window);
    if (s < 0) return;
    const auto row = static_cast<std::size_t>(s);
    std::int32_t handle = state.task_handles[row];
    if (handle == 0 && row < state.downloads.size()) {
        // Not started in this run: a task of its own removes a partial file left from before,
        // and the next tick reports it as any deleted download.
        const DownloadRecord& record = state.downloads.records()[row];
        const Text placeholder = state.task_urls[row].empty() ? Text("http://127.0.0.1/") : state.task_urls[row];
        if (state.task_params.build(placeholder, record.name, record.folder, std::nullopt, std::nullopt, false, true,
                                    true) != nullptr) {
            handle = state.task_handles[row] = state.engine.XL_CreateTask(state.task_params.address());
            state.task_info.build();
        }
        if (handle == 0) {
            drop_download_row(state, window, row);
            return;
        }
    }
    if (row < state.task_queue.size()) state.task_queue[row] = QueueState::ended;
    state.engine.XL_StopTask(handle);
    state.engine.XL_DeleteTask(handle);
}
