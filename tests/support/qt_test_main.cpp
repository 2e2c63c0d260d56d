// main() of the suites that use real widgets: one application, offscreen unless a display
// is asked for, and a cookie store of the suite's own.

#include "platform/qt/ui.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --disable-background-networking", 0);
    std::string data_home = (std::filesystem::temp_directory_path() / "tarrow-qt-test-XXXXXX").string();
    if (mkdtemp(data_home.data()) != nullptr) setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    platform::install_event_pump();
    platform::install_chinese_translations();
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(data_home, ec);
    return result;
}
