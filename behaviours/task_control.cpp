#include "behaviours/task_control.h"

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

}  // namespace

void show_task_menu(AppState&, DriveWindow& window) {
    if (window.download_list()->first_selected_row() < 0) return;
    window.task_menu()->popup(QCursor::pos());
}

void pause_task(AppState& state, DriveWindow& window) {
    const int s = selected_task(state, window);
    if (s < 0) return;
    window.download_list()->set_cell_text(s, kStatus, utf8_to_ansi("暂停中"));
    state.engine.XL_StopTask(state.task_handles[static_cast<std::size_t>(s)]);
}

void resume_task(AppState& state, DriveWindow& window) {
    const int s = selected_task(state, window);
    if (s < 0) return;
    window.download_list()->set_cell_text(s, kStatus, utf8_to_ansi("下载中"));
    state.engine.XL_StartTask(state.task_handles[static_cast<std::size_t>(s)]);
}

void delete_task(AppState& state, DriveWindow& window) {
    const int s = selected_task(state, window);
    if (s < 0) return;
    const std::int32_t handle = state.task_handles[static_cast<std::size_t>(s)];
    state.engine.XL_StopTask(handle);
    state.engine.XL_DeleteTask(handle);
}
