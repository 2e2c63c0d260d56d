// The whole road of one download through the real program, played without a display:
// sign in on the service's page (in the sign-in program, which a robot fills in: the
// tests' tarrow_signin_robot beside this program), open a folder, activate a file, start
// it on a line, wait for "下载完成", and check the file byte for byte. A screenshot of each
// window is saved along the way. Used by the run command when there is no display.
//
//   tarrow_demo --drive-root DIR --downloads DIR --screenshots DIR [--signed-in-already]
// With --signed-in-already the sign-in program must not be needed: the sign-in an
// earlier run left in the cookie store shows the drive at once.

#include "app/start_up.h"
#include "behaviours/download_dialog.h"
#include "behaviours/folder_listing.h"
#include "ground/text.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui.h"
#include "support/temp_dir.h"
#include "support/ui_robot.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using namespace std::chrono_literals;

struct Arguments {
    fs::path drive_root, downloads, screenshots;
    bool signed_in_already = false;
};

void say(const char* what) {
    std::printf("demo: %s\n", what);
    std::fflush(stdout);
}

void snapshot(QWidget& widget, const fs::path& folder, const char* name) {
    const fs::path file = folder / name;
    widget.grab().save(QString::fromStdString(file.string()));
    std::printf("demo: screenshot %s\n", file.c_str());
}


// Listings and address requests run on a worker: waits until the one under way has ended.
bool settled(const AppState& state) {
    using namespace std::chrono_literals;
    return testing_support::qt_wait_for([&] { return !state.navigating; }, 60s);
}

bool activate(const AppState& state, DriveWindow& window, const Text& caption) {
    if (!settled(state)) return false;
    platform::ReportList& list = *window.file_list();
    for (int r = 0; r < list.item_count(); ++r) {
        if (list.cell_text(r, 0) != caption) continue;
        list.setCurrentItem(list.topLevelItem(r));
        emit list.itemActivated(list.topLevelItem(r), 0);
        return settled(state);
    }
    return false;
}

int fail(const char* why) {
    std::fprintf(stderr, "demo: FAILED: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--signed-in-already") {
            args.signed_in_already = true;
            continue;
        }
        if (i + 1 >= argc) break;
        if (flag == "--drive-root") args.drive_root = argv[i + 1];
        if (flag == "--downloads") args.downloads = argv[i + 1];
        if (flag == "--screenshots") args.screenshots = argv[i + 1];
        ++i;
    }
    if (args.drive_root.empty() || args.downloads.empty() || args.screenshots.empty()) {
        std::fprintf(stderr, "usage: tarrow_demo --drive-root DIR --downloads DIR --screenshots DIR\n");
        return 2;
    }
    fs::create_directories(args.downloads);
    fs::create_directories(args.screenshots);

    QApplication app(argc, argv);
    platform::install_event_pump();
    platform::install_chinese_translations();
    Program program = make_program();
    AppState* state = program.state.get();
    DriveWindow* window = program.window.get();

    testing_support::UiRobot robot;
    // The sign-in program beside this one, told to fill the form; it notes each run.
    const fs::path runs = args.screenshots / "sign-in-runs.txt";
    fs::remove(runs);
    const fs::path robot_program = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "tarrow_signin_robot";
    setenv("TARROW_SIGNIN_PROGRAM", robot_program.c_str(), 1);
    setenv("TARROW_TEST_SIGNIN", "fill", 1);
    setenv("TARROW_TEST_SIGNIN_LOG", runs.c_str(), 1);
    setenv("TARROW_TEST_SIGNIN_PICTURE", (args.screenshots / "1-sign-in.png").c_str(), 1);
    say(args.signed_in_already ? "starting with the sign-in kept from before" : "starting: the sign-in window opens");
    on_drive_window_created(program);
    if (!testing_support::qt_wait_for([&] { return window->isVisible() && window->file_list()->item_count() > 0; },
                                      60s)) {
        return fail("the drive's root was not listed");
    }
    if (state->bdstoken.empty()) return fail("no token after the sign-in");
    if (!settled(*state)) return fail("the root listing did not end");
    const bool ran = fs::exists(runs);
    if (args.signed_in_already && ran) return fail("the sign-in program ran although a sign-in was kept");
    if (!args.signed_in_already && !ran) return fail("the sign-in program did not run");
    say(args.signed_in_already ? "signed in already: the drive shows without the sign-in window"
                               : "signed in in the sign-in program; the drive's root is listed");
    if (fs::exists(args.screenshots / "1-sign-in.png")) {
        std::printf("demo: screenshot %s\n", (args.screenshots / "1-sign-in.png").c_str());
    }
    snapshot(*window, args.screenshots, "2-drive-root.png");

    if (!activate(*state, *window, utf8_to_ansi("文档"))) return fail("no folder 文档 in the root");
    say("opened the folder /文档");
    snapshot(*window, args.screenshots, "3-folder.png");
    const Text file = utf8_to_ansi("报告 2026.pdf");
    if (!activate(*state, *window, file)) return fail("no file 报告 2026.pdf in /文档");
    auto* dialog = window->findChild<DownloadDialog*>();
    if (dialog == nullptr) return fail("the download dialog did not open");
    say("resolved the file's download lines");
    dialog->folder_box()->setText(QString::fromStdString(args.downloads.string()));
    dialog->line_box()->setCurrentIndex(0);
    snapshot(*dialog, args.screenshots, "4-download-dialog.png");
    dialog->start_button()->click();
    say("started the download on line 1");
    // The list's picture is taken once a tick has shown the download under way.
    testing_support::qt_wait_for(
        [&] {
            const Text progress = window->download_list()->item_count() > 0 ? window->download_list()->cell_text(0, 4) : "";
            return (!progress.empty() && progress != "0.00%" && progress != "100.00%") || !robot.messages.empty();
        },
        60s);
    snapshot(*window, args.screenshots, "5-download-list.png");

    const bool done = testing_support::qt_wait_for(
        [&] {
            for (const auto& m : robot.messages) {
                if (m.text.endsWith(QStringLiteral(" 下载完成"))) return true;
            }
            return !robot.messages.empty();
        },
        120s);
    snapshot(*window, args.screenshots, "6-finished.png");
    if (!done || robot.messages.empty() || !robot.messages.back().text.endsWith(QStringLiteral(" 下载完成"))) {
        return fail(robot.messages.empty() ? "no message within two minutes"
                                           : robot.messages.back().text.toUtf8().constData());
    }
    std::printf("demo: message \"%s\"\n", robot.messages.back().text.toUtf8().constData());
    const fs::path got = args.downloads / "报告 2026.pdf";
    if (read_file(got) != read_file(args.drive_root / "文档" / "报告 2026.pdf")) return fail("the file differs");
    std::printf("demo: %s matches the drive's file byte for byte\n", got.c_str());
    say("done");
    return 0;
}
