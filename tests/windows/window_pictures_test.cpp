// Every picture the windows load is there, the windows carry the program's icon, and the
// file list tells folders from files by their icons.

#include "ground/text.h"
#include "platform/qt/program_icon.h"
#include "platform/qt/ui.h"
#include "signin/login_window.h"
#include "windows/drive_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QRegularExpression>
#include <QTreeWidgetItem>

namespace {

TEST(WindowPictures, EveryResourceTheSourcesNameIsFound) {
    // Every ":/..." the program's window code names, so a moved file or prefix shows here.
    const QRegularExpression resource(QStringLiteral("\":(/[^\"]+)\""));
    int named = 0;
    for (const char* folder : {"windows", "behaviours", "app", "platform/qt", "signin"}) {
        // Without the Subdirectories flag QDirIterator lists only the named folder itself, not its
        // sub-folders.
        QDirIterator files(QStringLiteral(TARROW_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = resource.globalMatch(text); match.hasNext();) {
                const QString path = ":" + match.next().captured(1);
                // A path with '%' is filled in at run time, so it cannot be opened as written.
                if (path.contains('%')) continue;  // a pattern, checked through its users below
                ++named;
                EXPECT_TRUE(QImageReader(path).canRead()) << path.toStdString() << " named in " << file.fileName().toStdString();
            }
        }
    }
    // The floor keeps the test from passing when the pattern or the folders match nothing at all.
    EXPECT_GE(named, 3);
}

TEST(WindowPictures, TheWindowsShowTheirPictures) {
    // Addresses under .invalid never resolve, so building the window reaches no service.
    DriveWindow drive("1", "https://example.invalid/g", "https://example.invalid/f", "https://example.invalid/a");
    for (const char* name : {"feedback_picture", "about_logo"}) {
        const auto* label = drive.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_FALSE(label->pixmap().isNull()) << name;
    }
    LoginWindow login;
    int movies = 0;
    for (const QLabel* label : login.findChildren<QLabel*>()) {
        if (label->movie() == nullptr) continue;
        ++movies;
        EXPECT_TRUE(label->movie()->isValid()) << label->movie()->fileName().toStdString();
    }
    // Exactly one label may hold a movie; a second animation or none fails here.
    EXPECT_EQ(movies, 1) << "the sign-in window's waiting animation";
}

TEST(WindowPictures, EveryWindowCarriesTheProgramIcon) {
    // Installed before the windows are built; a widget without its own icon shows the
    // application's icon.
    platform::install_program_icon();
    EXPECT_FALSE(platform::program_icon().availableSizes().isEmpty()) << "the built-in icon, without a theme";
    DriveWindow drive("1", "https://example.invalid/g", "https://example.invalid/f", "https://example.invalid/a");
    LoginWindow login;
    for (const QWidget* window : {static_cast<QWidget*>(&drive), static_cast<QWidget*>(&login)}) {
        EXPECT_FALSE(window->windowIcon().pixmap(48).isNull()) << window->metaObject()->className();
    }
    EXPECT_EQ(QGuiApplication::desktopFileName(), platform::kDesktopFileName);
}

TEST(WindowPictures, FoldersAndFilesLookApart) {
    platform::ReportList list;
    // The bools mark which entries are folders, here only the first; names go through utf8_to_ansi
    // because the list takes Text.
    list.append_items({utf8_to_ansi("文档"), utf8_to_ansi("报告 2026.pdf"), utf8_to_ansi("说明.txt"), "noextension"},
                      {true, false, false, false});
    // Given without flags, this appends row 4, which must carry no icon.
    list.append_items({"without icons"});
    auto image = [&](int row) { return list.topLevelItem(row)->icon(0).pixmap(16).toImage(); };
    for (int row = 0; row < 4; ++row) EXPECT_FALSE(image(row).isNull()) << row;
    EXPECT_NE(image(0), image(1)) << "a folder's icon is not a file's";
    // A file without an extension must still look unlike a folder.
    EXPECT_NE(image(0), image(3));
    EXPECT_TRUE(list.topLevelItem(4)->icon(0).isNull()) << "the download list's rows carry none";
}

}  // namespace
