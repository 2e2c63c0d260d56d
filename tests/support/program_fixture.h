#pragma once
// The program's state and windows against a fakedrive with a small drive, for widget tests.

#include "app/start_up.h"
#include "behaviours/folder_listing.h"
#include "behaviours/progress_monitor.h"
#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "ground/text.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui.h"
#include "platform/system/cookie_store.h"
#include "service/download_lines.h"
#include "support/session_cookie.h"
#include "support/temp_dir.h"
#include "support/ui_robot.h"
#include "transfers/transfer_list.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace testing_support {

class ProgramFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        drive_dir_ = std::make_unique<TempDir>();
        namespace fs = std::filesystem;
        const fs::path root = drive_dir_->path();
        fs::create_directories(root / "文档" / "子目录");
        fs::create_directories(root / "空文件夹");
        fs::create_directories(root / "my files");
        fakedrive::write_pattern_file(root / "文档" / "子目录" / "深.txt", 100, 6);
        fakedrive::write_pattern_file(root / "文档" / "说明.txt", 1000, 1);
        fakedrive::write_pattern_file(root / "my files" / "notes.txt", 500, 2);
        fakedrive::write_pattern_file(root / "a.bin", 200000, 3);
        fs::create_directories(root / "many");
        for (int i = 0; i < 250; ++i) std::ofstream(root / "many" / ("f" + std::to_string(i) + ".txt")) << i;
        fakedrive::write_pattern_file(root / "big.bin", 3u << 20, 4);
        fakedrive::write_pattern_file(root / "quote \"x\" back\\slash.txt", 700, 5);
        // The program's settings and the user's download folder belong to the test.
        home_dir_ = std::make_unique<TempDir>();
        setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
        fs::create_directories(config_home());
        std::ofstream(config_home() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << download_home().string() << "\"\n";
        start_drive(0);
    }

    static std::filesystem::path config_home() { return home_dir_->path() / "config"; }
    static std::filesystem::path download_home() { return home_dir_->path() / "downloads"; }

    static void start_drive(std::uint64_t rate) {
        drive_.reset();
        fakedrive::Options options;
        options.root = drive_dir_->path();
        options.rate = rate;
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        ASSERT_NE(drive_->start(), 0);
        setenv("TARROW_HOME_URL", (drive_->base_url() + "/").c_str(), 1);
        setenv("TARROW_API_BASE", drive_->base_url().c_str(), 1);
        setenv("TARROW_PCS_BASE", drive_->base_url().c_str(), 1);
        setenv("TARROW_PUBLISHER_URL", (drive_->base_url() + "/publisher").c_str(), 1);
        setenv("TARROW_DOWNLOAD_PAGE_URL", (drive_->base_url() + "/publisher/download").c_str(), 1);
    }

    static void TearDownTestSuite() {
        drive_.reset();
        drive_dir_.reset();
        home_dir_.reset();
    }

    void SetUp() override {
        // A data folder of this test's own: the shared download list starts empty.
        data_home_ = std::make_unique<TempDir>();
        setenv("XDG_DATA_HOME", data_home_->path().c_str(), 1);
        make_program();
    }

    std::filesystem::path list_file() const { return data_home_->path() / "tarrow" / "downloads.list"; }

    // The records of the list file as another program would read them now.
    std::vector<DownloadRecord> records_on_disk() const {
        TransferList reader(list_file());
        std::vector<DownloadRecord> out;
        if (!reader.refresh()) return out;
        reader.for_each([&out](const Text&, const DownloadRecord& r) { out.push_back(r); });
        return out;
    }

    platform::ReportList& list() { return *window_->download_list(); }
    Text status(int row) { return list().cell_text(row, 5); }
    // The download list's row showing `name`, -1 when none.
    int row_of(const Text& name) {
        for (int r = 0; r < list().item_count(); ++r) {
            if (list().cell_text(r, 0) == name) return r;
        }
        return -1;
    }
    bool wait_rows(int rows) {
        using namespace std::chrono_literals;
        return qt_wait_for([&] { return list().item_count() == rows; }, 30s);
    }

    // Boxes shown without waiting may still be open: the next test must not see them.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "tarrow_message") w->deleteLater();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void make_program() {
        program_ = Program();  // the old one lets go of its downloads first
        program_ = ::make_program();
        state_ = program_.state.get();
        window_ = program_.window.get();
        monitor_ = program_.monitor.get();
    }

    // Signed in as the browser would leave it: the session cookie in the store and the token.
    void sign_in_directly() { state_->bdstoken = sign_in_with_session_cookie(*drive_); }

    // Signed in, with the service as the source of fresh addresses, as after the sign-in.
    void use_service() {
        sign_in_directly();
        state_->transfers->set_address_source(
            [config = state_->config](const Text& path) { return locate_download(config, path); });
    }

    // The file list's captions, sorted.
    std::vector<Text> captions() const {
        std::vector<Text> out;
        for (int r = 0; r < window_->file_list()->item_count(); ++r) out.push_back(window_->file_list()->cell_text(r, 0));
        std::sort(out.begin(), out.end());
        return out;
    }

    // Selects the file-list row showing `caption` (GBK) and double-clicks it; returns once
    // what the click started (a listing, a file's lines) has ended.
    bool activate(const Text& caption) { return begin_activate(caption) && settle(); }

    // Double-clicks the row without waiting for what follows; false when there is no such row.
    bool begin_activate(const Text& caption) {
        for (int r = 0; r < window_->file_list()->item_count(); ++r) {
            if (window_->file_list()->cell_text(r, 0) != caption) continue;
            QTreeWidgetItem* item = window_->file_list()->topLevelItem(r);
            window_->file_list()->setCurrentItem(item);
            emit window_->file_list()->itemActivated(item, 0);
            return true;
        }
        return false;
    }

    // Waits for the message box that comes after the first `seen` ones (the boxes show
    // without blocking); the last one seen, or an empty one when none came.
    testing_support::SeenMessage wait_message(std::size_t seen) {
        using namespace std::chrono_literals;
        qt_wait_for([&] { return robot_.messages.size() > seen; }, 20s);
        return robot_.messages.size() > seen ? robot_.messages.back() : testing_support::SeenMessage{};
    }

    // Waits until no navigation is under way (listings and address requests run on a worker).
    bool settle() {
        using namespace std::chrono_literals;
        return qt_wait_for([this] { return !state_->navigating; }, 20s);
    }

    // Lists the folder (percent-encoded, empty for the root) and waits for the end: the
    // number of entries shown, -1 when it did not end.
    int list_and_wait(const Text& path = {}) {
        using namespace std::chrono_literals;
        auto count = std::make_shared<int>(-1);
        list_folder(*state_, *window_, path, [count](int n) { *count = n; });
        qt_wait_for([&] { return *count >= 0; }, 20s);
        return *count;
    }

    std::vector<std::string> requests_since(std::size_t from) const {
        const auto log = drive_->request_log();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end());
    }

    static Text gbk(const char* utf8) { return utf8_to_ansi(utf8); }

    static inline std::unique_ptr<TempDir> drive_dir_;
    static inline std::unique_ptr<TempDir> home_dir_;  // the user's config and download folders
    static inline std::unique_ptr<fakedrive::FakeDrive> drive_;
    std::unique_ptr<TempDir> data_home_;
    UiRobot robot_;
    Program program_;
    AppState* state_ = nullptr;
    DriveWindow* window_ = nullptr;
    ProgressMonitor* monitor_ = nullptr;
};

}  // namespace testing_support
