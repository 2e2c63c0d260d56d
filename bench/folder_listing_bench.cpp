// Lists a folder of 10 000 entries from fakedrive on loopback into the real file list, and
// measures the wall time and how long the window went without handling events (a timer
// that should fire every 10 ms notes its longest wait). Goal: under 2 s, the window
// answering throughout.
//
//   folder_listing_bench [ENTRIES]

#include "app/start_up.h"
#include "behaviours/folder_listing.h"
#include "fakedrive/fake_drive.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "platform/system/cookie_store.h"
#include "service/drive_listing.h"
#include "support/session_cookie.h"
#include "http/wininet_request.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    // At least one entry; a missing or non-numeric argument gives 10000.
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    // Offscreen unless the caller already chose a platform (the last argument 0 keeps an existing
    // value).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/tarrow-listing-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "big");
    // Each file holds its own index as text, so every entry has a small nonzero size.
    for (int i = 0; i < entries; ++i) std::ofstream(root / "big" / ("file " + std::to_string(i) + ".txt")) << i;
    // Data and configuration go into the temporary folder, away from the user's own.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

    fakedrive::Options options;
    options.root = root;
    fakedrive::FakeDrive drive(options);
    if (drive.start() == 0) return 1;
    // Both service bases point at fakedrive, so the listing requests go to loopback.
    setenv("TARROW_API_BASE", drive.base_url().c_str(), 1);
    setenv("TARROW_PCS_BASE", drive.base_url().c_str(), 1);

    QApplication app(argc, argv);
    platform::install_event_pump();
    Program program = make_program();
    program.state->bdstoken = testing_support::sign_in_with_session_cookie(drive);

    QElapsedTimer since_tick;
    qint64 longest_gap = 0;
    int ticks = 0;
    QTimer tick;
    // The first tick only starts the stopwatch; each later one keeps the longest interval seen. A
    // gap well over 10 ms means the event loop was held up.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (ticks++ > 0) longest_gap = std::max(longest_gap, since_tick.elapsed());
        since_tick.restart();
    });
    tick.start(10);
    // Lets the timer start ticking before anything is measured.
    QApplication::processEvents();

    {
        QElapsedTimer wall;
        wall.start();
        // The same listing without the window, as a baseline for the runs below.
        const FolderListing alone = fetch_whole_listing(program.state->config, program.state->bdstoken,
                                                        url_encode("/big", false, true));
        std::printf("the service client alone: %zu entries in %d pages, %lld ms\n", alone.entries.size(), alone.pages,
                    static_cast<long long>(wall.elapsed()));
    }
    {
        // Where one page's time goes: the request and answer, and reading it.
        const Text url = listing_page_url(program.state->config, program.state->bdstoken, url_encode("/big", false, true), 50);
        QElapsedTimer wall;
        wall.start();
        Text answer;
        // Ten fetches of the same 50-entry page; the printed figures are per fetch.
        for (int i = 0; i < 10; ++i) answer = wininet_get_text(url);
        const qint64 fetch = wall.restart();
        std::size_t n = 0;
        for (int i = 0; i < 10; ++i) n += read_listing_page(answer).entries.size();
        const Text small = listing_page_url(program.state->config, program.state->bdstoken, url_encode("/", false, true), 1);
        wall.restart();
        for (int i = 0; i < 10; ++i) (void)wininet_get_text(small);
        std::printf("a one-entry folder's page: %.1f ms\n", wall.elapsed() / 10.0);
        std::printf("one page: request %.1f ms, reading %.2f ms (%zu entries)\n", fetch / 10.0, wall.elapsed() / 10.0, n / 10);
    }
    // Three runs; the gap and tick count are reset so each run reports only its own.
    for (int run = 1; run <= 3; ++run) {
        longest_gap = 0;
        ticks = 0;
        QElapsedTimer wall;
        wall.start();
        int shown = -1;
        QEventLoop until_listed;
        // The callback receives the number shown and quits the local loop; exec() keeps handling
        // events, timer included, while the listing runs.
        list_folder(*program.state, *program.window, url_encode("/big", false, true), [&](int n) {
            shown = n;
            until_listed.quit();
        });
        until_listed.exec();
        const qint64 ms = wall.elapsed();
        std::printf("run %d: %d entries, %d rows in %lld ms; window events every <= %lld ms (%d timer ticks)\n", run,
                    shown, program.window->file_list()->item_count(), static_cast<long long>(ms),
                    static_cast<long long>(longest_gap), ticks);
    }
    // Replaces the program with an empty one, releasing its window and state while fakedrive is
    // still running.
    program = Program();
    drive.stop();
    fs::remove_all(root);
    return 0;
}
