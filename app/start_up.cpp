#include "app/start_up.h"

#include "app/sign_in_flow.h"
#include "app/wiring.h"
#include "behaviours/about_page.h"
#include "behaviours/folder_listing.h"
#include "behaviours/progress_monitor.h"
#include "ground/text.h"
#include "service/download_lines.h"
#include "platform/qt/program_icon.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/shell.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QApplication>

#include <memory>
#include <optional>
#include <string>

Program::Program() = default;
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&& other) noexcept {
    sign_in.reset();
    monitor.reset();
    window.reset();
    state = std::move(other.state);
    window = std::move(other.window);
    monitor = std::move(other.monitor);
    sign_in = std::move(other.sign_in);
    return *this;
}
Program::~Program() {
    // The sign-in, the window and the monitor refer to the state: they go first.
    sign_in.reset();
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
    program.sign_in = std::make_unique<SignInFlow>(*program.state, *program.window);
    wire_drive_window(*program.state, *program.window, *program.monitor, *program.sign_in);
    return program;
}

void on_drive_window_created(Program& program) {
    program.sign_in->start([s = program.state.get(), w = program.window.get()] {
        // The box does not hold the start up: the drive's root is listed behind it.
        if (s->bdstoken.empty()) platform::open_message(utf8_to_ansi("无法获取百度网盘相关信息！"));
        start_update_check(*s);
        after_sign_in(*s, *w);
    });
}

void after_sign_in(AppState& state, DriveWindow& window) {
    // The folder used last, else the user's download folder: never the program's own
    // folder, which an installed program cannot write into.
    const std::optional<std::string> last_folder = state.settings.get(kSaveFolderSetting);
    state.save_folder = last_folder && !last_folder->empty() ? utf8_to_ansi(*last_folder) : platform::download_folder();
    refresh_root(state, window);
    // Fresh addresses come from the service once signed in; then the list a previous run
    // left comes back (what another live program runs stays its own).
    if (!state.bdstoken.empty()) {
        state.transfers->set_address_source([config = state.config](const Text& drive_path) {
            return locate_download(config, drive_path);
        });
    }
    state.transfers->restore();
}

int start_up(int& argc, char** argv) {
    QApplication app(argc, argv);
    platform::install_event_pump();
    platform::install_chinese_translations();  // without them Qt's own buttons stay English
    platform::install_program_icon();
    Program program = make_program();
    program.window->on_destroyed = [s = program.state.get()] {
        s->transfers->shut_down();  // what runs stays in the list for the next run
        platform::end_process(0);
    };
    on_drive_window_created(program);
    return app.exec();
}
