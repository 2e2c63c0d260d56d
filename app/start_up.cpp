#include "app/start_up.h"

#include "app/wiring.h"
#include "behaviours/about_page.h"
#include "behaviours/folder_listing.h"
#include "behaviours/progress_monitor.h"
#include "behaviours/transfer_queue.h"
#include "ground/text.h"
#include "platform/qt/browser.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/shell.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/program_icon.h"
#include "windows/drive_window.h"
#include "windows/login_window.h"

#include <QApplication>

#include <memory>
#include <optional>
#include <string>

Program::Program() = default;
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&& other) noexcept {
    monitor.reset();
    window.reset();
    state = std::move(other.state);
    window = std::move(other.window);
    monitor = std::move(other.monitor);
    return *this;
}
Program::~Program() {
    // The window and the monitor refer to the state: they go first.
    monitor.reset();
    window.reset();
}

Program make_program() {
    Program program;
    program.state = std::make_unique<AppState>();
    const ServiceConfig& c = program.state->config;
    program.window = std::make_unique<DriveWindow>(platform::to_qstring(c.group_number),
                                                   platform::to_qstring(c.group_join_url),
                                                   platform::to_qstring(c.forum_url),
                                                   platform::to_qstring(c.author_site_url));
    program.monitor = std::make_unique<ProgressMonitor>(*program.state, *program.window);
    wire_drive_window(*program.state, *program.window, *program.monitor);
    return program;
}

int sign_in_only(AppState& state) {
    LoginWindow login;
    login.setWindowModality(Qt::ApplicationModal);
    wire_login_window(state, login);
    login.browser()->navigate(state.config.home_url);
    login.exec();
    return state.bdstoken.empty() ? 1 : 0;
}

void on_drive_window_created(AppState& state, DriveWindow& window) {
    (void)sign_in_only(state);
    if (state.bdstoken.empty()) platform::show_message(utf8_to_ansi("无法获取百度网盘相关信息！"));
    start_update_check(state);
    after_sign_in(state, window);
}

void after_sign_in(AppState& state, DriveWindow& window) {
    state.engine.XL_Init();
    // The folder used last, else the user's download folder: never the program's own
    // folder, which an installed program cannot write into.
    const std::optional<std::string> last_folder = state.settings.get(kSaveFolderSetting);
    state.save_folder = last_folder && !last_folder->empty() ? utf8_to_ansi(*last_folder) : platform::download_folder();
    refresh_root(state, window);
    restore_downloads(state, window);
}

int start_up(int& argc, char** argv) {
    QApplication app(argc, argv);
    platform::install_event_pump();
    platform::install_chinese_translations();  // without them Qt's own buttons stay English
    platform::install_program_icon();
    if (argc == 2 && std::string(argv[1]) == "--sign-in-only") {
        AppState state;
        return sign_in_only(state);
    }
    Program program = make_program();
    program.window->on_destroyed = [s = program.state.get()] {
        s->engine.XL_UnInit();
        platform::end_process(0);
    };
    on_drive_window_created(*program.state, *program.window);
    return app.exec();
}
