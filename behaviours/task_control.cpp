#include "behaviours/task_control.h"

#include "behaviours/progress_monitor.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QCursor>
#include <QMenu>

namespace {

constexpr int kStatus = 5;

// The selected row and the download it shows, read when the handler runs; 0 when none.
TransferId selected(const DriveWindow& window, int& row) {
    row = window.download_list()->first_selected_row();
    return transfer_at(window, row);
}

}  // namespace

void show_task_menu(AppState&, DriveWindow& window) {
    if (window.download_list()->first_selected_row() < 0) return;
    window.task_menu()->popup(QCursor::pos());
}

void pause_task(AppState& state, DriveWindow& window) {
    int row = -1;
    const TransferId id = selected(window, row);
    if (id == 0) return;
    // Said at once; the manager's next update confirms it. Another program's download is
    // not this one's to pause.
    const TransferState now = transfer_state_at(window, row);
    if (now == TransferState::waiting || now == TransferState::starting || now == TransferState::running) {
        window.download_list()->set_cell_text(row, kStatus, utf8_to_ansi("暂停中"));
    }
    state.transfers->pause(id);
}

void resume_task(AppState& state, DriveWindow& window) {
    int row = -1;
    const TransferId id = selected(window, row);
    if (id == 0) return;
    const TransferState now = transfer_state_at(window, row);
    if (now == TransferState::paused || now == TransferState::blocked) {
        window.download_list()->set_cell_text(row, kStatus, utf8_to_ansi("下载中"));
    }
    state.transfers->resume(id);
}

void delete_task(AppState& state, DriveWindow& window) {
    int row = -1;
    const TransferId id = selected(window, row);
    if (id == 0) return;
    state.transfers->remove(id);  // the row goes when the manager says it has
}
