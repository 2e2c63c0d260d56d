/*
 * Connects each button, action, list signal and the poll timer of the drive window to the
 * operation it runs. Every connection uses the window as its context, so the lambdas stop once the
 * window is gone. The state, monitor and sign-in flow are captured by pointer and must stay alive
 * as long as the window can emit.
 */
#include "app/wiring.h"

#include "app/sign_in_flow.h"
#include "behaviours/about_page.h"
#include "behaviours/download_selection.h"
#include "behaviours/download_settings.h"
#include "behaviours/folder_listing.h"
#include "behaviours/progress_monitor.h"
#include "behaviours/task_control.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QAction>
#include <QPushButton>

// Call it once per window: a second call connects every signal again, and each click would then
// run its operation twice.
void wire_drive_window(AppState& state, DriveWindow& window, ProgressMonitor& monitor, SignInFlow& sign_in) {
    AppState* s = &state;
    DriveWindow* w = &window;
    QObject::connect(w->refresh_button(), &QPushButton::clicked, w, [s, w] { refresh_root(*s, *w); });
    QObject::connect(w->up_button(), &QPushButton::clicked, w, [s, w] { go_up(*s, *w); });
    QObject::connect(w->sign_in_button(), &QPushButton::clicked, w, [f = &sign_in] { f->sign_in_again(); });
    // The row index the signal carries is dropped; activate_entry gets only the state and the
    // window.
    QObject::connect(w->file_list(), &platform::ReportList::item_activated_at, w, [s, w](int) { activate_entry(*s, *w); });
    QObject::connect(w->file_list(), &platform::ReportList::right_clicked, w, [s, w] { show_file_menu(*s, *w); });
    QObject::connect(w->download_action(), &QAction::triggered, w, [s, w] { download_selection(*s, *w); });
    QObject::connect(w->settings_button(), &QPushButton::clicked, w, [s, w] { open_download_settings(*s, *w); });
    QObject::connect(w->download_list(), &platform::ReportList::right_clicked, w, [s, w] { show_task_menu(*s, *w); });
    QObject::connect(w->pause_action(), &QAction::triggered, w, [s, w] { pause_task(*s, *w); });
    QObject::connect(w->resume_action(), &QAction::triggered, w, [s, w] { resume_task(*s, *w); });
    QObject::connect(w->delete_action(), &QAction::triggered, w, [s, w] { delete_task(*s, *w); });
    // The poll timer's tick is the only connection that reaches the progress monitor.
    QObject::connect(w->poll_timer(), &platform::PollTimer::tick, w, [m = &monitor] { m->on_tick(); });
    QObject::connect(w->copy_button(), &QPushButton::clicked, w, [w] { copy_contact(*w); });
    QObject::connect(w->thanks_button(), &QPushButton::clicked, w, [s] { show_thanks(*s); });
}
