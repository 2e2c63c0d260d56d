#include "app/start_up.h"

#include "app/about_page.h"
#include "app/app_state.h"
#include "app/drive_window.h"
#include "app/login_window.h"
#include "app/wiring.h"
#include "download/progress_monitor.h"
#include "drive/folder_listing.h"
#include "http/text.h"
#include "platform/browser.h"
#include "platform/qt_text.h"
#include "platform/shell.h"
#include "platform/ui.h"

#include <QApplication>

#include <memory>

DriveWindow* make_drive_window(const AppState& state) {
    const ServiceConfig& c = state.config;
    return new DriveWindow(platform::to_qstring(c.group_number), platform::to_qstring(c.group_join_url),
                           platform::to_qstring(c.forum_url), platform::to_qstring(c.author_site_url));
}

void on_drive_window_created(AppState& state, DriveWindow& window) {
    {
        LoginWindow login;
        login.setWindowModality(Qt::ApplicationModal);
        wire_login_window(state, login);
        login.browser()->navigate(state.config.home_url);
        login.exec();
    }
    if (state.bdstoken.empty()) platform::show_message(utf8_to_ansi("无法获取百度网盘相关信息！"));
    state.engine.XL_Init();
    state.save_folder = platform::program_folder();
    start_update_check(state);
    Text root;
    list_folder(state, window, root);
}

int start_up(int& argc, char** argv) {
    QApplication app(argc, argv);
    platform::install_event_pump();
    auto state = std::make_unique<AppState>();
    std::unique_ptr<DriveWindow> window(make_drive_window(*state));
    ProgressMonitor monitor(*state, *window);
    wire_drive_window(*state, *window, monitor);
    window->on_destroyed = [s = state.get()] {
        s->engine.XL_UnInit();
        platform::end_process(0);
    };
    on_drive_window_created(*state, *window);
    return app.exec();
}
