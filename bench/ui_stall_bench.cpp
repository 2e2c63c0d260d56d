// How long the interface thread goes without handling events while the network is slow:
// a zero-interval timer on the event loop notes the longest gap between two of its runs.
// Against a service that answers every listing and locating request late, and an aria2
// daemon that accepts connections and never answers. Goal: every gap under 50 ms.
//
//   ui_stall_bench [API_DELAY_MS]

#include "app/start_up.h"
#include "behaviours/download_dialog.h"
#include "behaviours/download_selection.h"
#include "behaviours/folder_listing.h"
#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "support/session_cookie.h"
#include "support/silent_server.h"
#include "support/ui_robot.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

// The longest time the event loop went without running a zero-interval timer.
class StallProbe {
public:
    // Each timeout measures the gap since the previous one and keeps the largest; the very first
    // run only starts the clock, since `since_` is invalid until then.
    StallProbe() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (since_.isValid()) longest_ = std::max(longest_, since_.nsecsElapsed());
            since_.restart();
        });
        // A zero interval makes the timer fire whenever the event loop is free, so a long gap
        // between firings is time the loop spent blocked on something else.
        timer_.start(0);
    }
    void reset() {
        longest_ = 0;
        since_.restart();  // a stall that starts at once counts too
    }
    // Nanoseconds to milliseconds: 52,000,000 ns gives 52.0.
    double longest_ms() const { return static_cast<double>(longest_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// Runs the event loop until `done` holds or `limit_ms` passes; false on the limit.
bool run_until(const std::function<bool()>& done, int limit_ms) {
    // A nested loop keeps timers, the probe and the interface running while the caller waits.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    // Checks `done` every 5 ms; the single shot quits the loop at the limit if `done` never holds.
    check.start(5);
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    loop.exec();
    // Checked once more after the loop, so a quit at the limit still returns true if the condition
    // came true just then.
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    // Negative delays become 0; with no argument the service answers 300 ms late.
    const int delay_ms = argc > 1 ? std::max(0, std::atoi(argv[1])) : 300;
    // The last argument 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/tarrow-stall-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "drive" / "slow");
    // 250 small files, which the listing measurement below names as three pages.
    for (int i = 0; i < 250; ++i) std::ofstream(root / "drive" / "slow" / ("f" + std::to_string(i) + ".txt")) << i;
    // A 4 MiB file (4u << 20 = 4,194,304 bytes) for the download measurements.
    fakedrive::write_pattern_file(root / "drive" / "a.bin", 4u << 20, 1);
    // Data and configuration go under the temporary folder, so the run reads and writes no real
    // user settings or lists.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

    fakedrive::Options options;
    options.root = root / "drive";
    options.rate = 256 * 1024;
    fakedrive::FakeDrive drive(options);
    // A start result of 0 ends the bench with status 1.
    if (drive.start() == 0) return 1;
    // Both service bases point at the fake drive, so every request the program makes reaches it.
    setenv("TARROW_API_BASE", drive.base_url().c_str(), 1);
    setenv("TARROW_PCS_BASE", drive.base_url().c_str(), 1);
    testing_support::SilentServer daemon;
    // A port of 0 means the silent server could not listen.
    if (daemon.port() == 0) return 1;

    QApplication app(argc, argv);
    platform::install_event_pump();
    testing_support::UiRobot robot;  // closes the message boxes as a user would
    Program program = make_program();
    AppState& state = *program.state;
    DriveWindow& window = *program.window;
    state.bdstoken = testing_support::sign_in_with_session_cookie(drive);
    state.daemon.address = "http://127.0.0.1:" + std::to_string(daemon.port()) + "/jsonrpc";
    state.engine.XL_Init();
    // A condition that never holds: runs the loop for 100 ms so start-up events are handled before
    // anything is measured.
    run_until([&] { return false; }, 100);
    // The root, quickly, before the service turns slow.
    refresh_root(state, window);
    // The root is listed before the delay is set, so the first measurement starts from a filled
    // list.
    run_until([&] { return window.file_list()->item_count() > 0; }, 5000);
    // From here each API answer of the fake drive comes `delay_ms` late.
    drive.faults().api_delay_ms = delay_ms;

    StallProbe probe;
    bool all_under = true;
    auto measure = [&](const char* what, const std::function<void()>& act, const std::function<bool()>& done,
                       int limit_ms) {
        // Reset just before each action, so stalls of earlier steps do not count.
        probe.reset();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(0, act);  // from inside the event loop, as a click would
        const bool ended = run_until(done, limit_ms);
        std::printf("%-58s longest stall %7.1f ms  (%s in %lld ms)\n", what, probe.longest_ms(),
                    ended ? "done" : "still going", static_cast<long long>(wall.elapsed()));
        // One stall of 50 ms or more in any measurement turns the final line into a failure; the
        // exit status stays 0 either way.
        all_under = all_under && probe.longest_ms() < 50;
    };
    // Makes the first row whose first column equals `caption` the only selected one and returns
    // it; null when no row matches.
    auto select = [&](const char* caption) {
        for (int r = 0; r < window.file_list()->item_count(); ++r) {
            if (window.file_list()->cell_text(r, 0) != caption) continue;
            window.file_list()->clearSelection();
            window.file_list()->setCurrentItem(window.file_list()->topLevelItem(r));
            return window.file_list()->topLevelItem(r);
        }
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    // Null while no download dialog is open as a child of the window.
    auto dialog = [&] { return window.findChild<DownloadDialog*>(); };

    std::printf("service answers after %d ms; the daemon on port %d never answers\n", delay_ms, daemon.port());
    // Ends when the header shows /slow and the window is no longer navigating, so every page of
    // the listing is included.
    measure("listing a folder of 250 entries (3 pages)",
            [&] { emit window.file_list()->itemActivated(select("slow"), 0); },
            [&] { return window.file_list()->header_text(0) == "/slow" && !state.navigating; }, 20000);
    measure("going up to the root", [&] { window.up_button()->click(); },
            [&] { return window.file_list()->header_text(0) == "/" && !state.navigating; }, 20000);
    measure("a file's download lines", [&] { emit window.file_list()->itemActivated(select("a.bin"), 0); },
            [&] { return dialog() != nullptr && !state.navigating; }, 20000);
    // Closed and waited for, so the next measurement's dialog() does not find this one.
    if (dialog()) dialog()->close();
    run_until([&] { return dialog() == nullptr; }, 1000);
    // Selects the folder, then the download action expands it into one download and opens the
    // dialog.
    measure("a selected folder expanded for one download",
            [&] {
                select("slow");
                window.download_action()->trigger();
            },
            [&] { return dialog() != nullptr && !state.navigating; }, 20000);
    if (dialog()) dialog()->close();
    run_until([&] { return dialog() == nullptr; }, 1000);

    // The `done` conditions of this and the next two measurements never hold, so each runs its
    // full limit and reports "still going"; only the stall counts.
    measure("a download handed to the silent daemon",
            [&] {
                state.transfers->set_daemon(DaemonTarget{state.daemon.address, state.daemon.secret});
                NewTransfer t;
                t.drive_path = "/a.bin";
                t.name = "a.bin";
                t.folder = "/tmp";
                t.backend = DownloadBackend::daemon;
                t.url = drive.link_for("/a.bin");
                (void)state.transfers->add({t});
            },
            [&] { return false; }, 3000);
    // A one-second period gives about three ticks in the 3500 ms window, each polling the daemon
    // that never answers.
    measure("three ticks with the silent daemon's row", [&] { window.poll_timer()->set_period(1000); },
            [&] { return false; }, 3500);
    measure("pause, continue, delete of the silent daemon's row",
            [&] {
                // Acts on the first row of the download list; pause, continue and delete each go
                // to the silent daemon.
                window.download_list()->setCurrentItem(window.download_list()->topLevelItem(0));
                window.pause_action()->trigger();
                window.resume_action()->trigger();
                window.delete_action()->trigger();
            },
            [&] { return false; }, 3000);
    std::printf("%s\n", all_under ? "every stall under 50 ms" : "a stall of 50 ms or more");
    // Replacing the program destroys the windows and state before the drive stops and the folder
    // is removed.
    program = Program();
    drive.stop();
    fs::remove_all(root);
    return 0;
}
