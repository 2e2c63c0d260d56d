// The program in the middle of two downloads, to be killed: signs in with the session it is
// given, starts two files through the download dialog, pauses the second, and prints
// "ready" once both have a partial file with its resume state on disk. Then it goes on
// downloading until it is killed. The drive's addresses come from TARROW_* and the list
// file from XDG_DATA_HOME, as in the program.
//
//   tarrow_interrupted --session S --token T --save DIR --files /a.bin,/b.bin

#include "app/start_up.h"
#include "behaviours/download_dialog.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "platform/system/cookie_store.h"
#include "service/download_lines.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string session, token, save, files;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--session") session = argv[i + 1];
        if (flag == "--token") token = argv[i + 1];
        if (flag == "--save") save = argv[i + 1];
        if (flag == "--files") files = argv[i + 1];
    }
    const std::size_t comma = files.find(',');
    if (session.empty() || token.empty() || save.empty() || comma == std::string::npos) return 2;
    const std::string paths[] = {files.substr(0, comma), files.substr(comma + 1)};

    QApplication app(argc, argv);
    platform::install_event_pump();
    Program program = make_program();
    AppState& state = *program.state;
    DriveWindow& window = *program.window;
    platform::Cookie cookie;
    cookie.domain = "127.0.0.1";
    cookie.name = "BDUSS";
    cookie.value = session;
    cookie.expires = 2145916800;
    platform::CookieStore::shared().set(cookie);
    state.bdstoken = token;
    after_sign_in(state, window);

    for (const std::string& path : paths) {
        state.download_urls = locate_download(state.config, path).urls;
        state.download_path = path;
        state.download_name = path.substr(path.rfind('/') + 1);
        DownloadDialog* dialog = open_download_dialog(state, window);
        dialog->folder_box()->setText(QString::fromStdString(save));
        dialog->start_button()->click();
    }
    namespace fs = std::filesystem;
    platform::ReportList& list = *window.download_list();
    auto row_of = [&](const std::string& path) {
        const Text name = path.substr(path.rfind('/') + 1);
        for (int r = 0; r < list.item_count(); ++r) {
            if (list.cell_text(r, 0) == name) return r;
        }
        return -1;
    };
    auto under_way = [&](int row) {
        return row >= 0 && list.cell_text(row, 5) == utf8_to_ansi("下载中") && !list.cell_text(row, 2).empty() &&
               list.cell_text(row, 2) != "0.00MB";
    };
    const auto started = std::chrono::steady_clock::now();
    bool paused = false;
    bool ready = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!paused && under_way(row_of(paths[1]))) {
            list.setCurrentItem(list.topLevelItem(row_of(paths[1])));
            window.pause_action()->trigger();
            paused = true;
        }
        auto saved = [&](const std::string& path) {
            const fs::path part = fs::path(save) / (path.substr(path.rfind('/') + 1) + ".tarrow-part.aria2");
            return fs::exists(part);
        };
        // The running one saves its resume state every two seconds: wait for one save at least.
        if (!ready && paused && saved(paths[0]) && saved(paths[1]) && under_way(row_of(paths[0])) &&
            std::chrono::steady_clock::now() - started > std::chrono::milliseconds(2500)) {
            ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    poll.start(50);
    return app.exec();
}
