#include "behaviours/task_control.h"

#include "behaviours/daemon_tasks.h"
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

// Says why the daemon did not do what the menu asked; the row stays as it was.
void say_daemon_error(const AppState& state, std::size_t row, const remote::RpcError& error) {
    platform::show_message(state.downloads.records()[row].name + utf8_to_ansi("：") + remote::rpc_error_text(error),
                           utf8_to_ansi("下载器提示"));
}

// Whether the daemon's answer leaves the task as asked. A task the daemon no longer knows,
// or that is already in that state, counts as done; the daemon itself failing does not.
bool daemon_did(const AppState& state, std::size_t row, const remote::RpcStatus& done) {
    if (done || !daemon_down_cause(done.error())) return true;
    say_daemon_error(state, row, done.error());
    return false;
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
    if (on_daemon(state, row)) {
        const std::string& gid = state.downloads.records()[row].gid;
        if (!gid.empty() && !daemon_did(state, row, daemon_client(state).pause(gid))) return;
    } else if (state.task_handles[row] != 0) {
        state.engine.XL_StopTask(state.task_handles[row]);
    }
    window.download_list()->set_cell_text(s, kStatus, utf8_to_ansi("暂停中"));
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
        if (on_daemon(state, row)) (void)begin_transfer(state, window, row);  // continued there if paused there
        else state.engine.XL_StartTask(state.task_handles[row]);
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
    if (on_daemon(state, row)) {
        // The daemon's task goes at once (its file stays on the daemon's disk, as aria2 does);
        // the message is the one of any deleted download.
        const DownloadRecord record = state.downloads.records()[row];
        if (!record.gid.empty() && !daemon_did(state, row, daemon_client(state).remove(record.gid))) return;
        drop_download_row(state, window, row);
        platform::show_message(failure_message(record.name, remote::kFailRemoved), utf8_to_ansi("下载器提示"));
        return;
    }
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
