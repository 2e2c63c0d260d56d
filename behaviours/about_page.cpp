#include "behaviours/about_page.h"

#include "ground/text.h"
#include "http/web_request.h"
#include "http/whole_resource.h"
#include "platform/qt/shell.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QTimer>

#include <cctype>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

constexpr const char* kProgramVersion = "1.0";

}  // namespace

float leading_number(const Text& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;  // ASCII only
    std::size_t end = i;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    const std::size_t digits_start = end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    }
    if (end == digits_start || (end == digits_start + 1 && text[digits_start] == '.')) return 0.0f;
    return std::strtof(text.substr(i, end - i).c_str(), nullptr);
}

void check_for_update(Text publisher_url, Text download_page_url) {
    const Text page = gbk::text_from_bytes(fetch_whole_resource(publisher_url));
    const Text version = text_between(page, "yun", "xiazai", 1, true);
    if (!(leading_number(version) > leading_number(kProgramVersion))) return;
    // Windows belong to the interface thread: the message is shown there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [download_page_url] {
            platform::show_message_later(utf8_to_ansi("有新版本，为保证更好的使用本程序，请下载！"),
                                         utf8_to_ansi("更新检查"),
                                         [download_page_url] { platform::open_in_browser(download_page_url); });
        },
        Qt::QueuedConnection);
}

void start_update_check(const AppState& state) {
    std::thread(check_for_update, state.config.publisher_url, state.config.download_page_url).detach();
}

void show_thanks(const AppState& state) {
    // The page is read on a thread of its own and the box opens without waiting for it to
    // be closed: the window never stands still for the publisher's server or the user. A
    // second press while the page is being read opens no second box.
    static bool reading = false;  // the interface thread's
    if (std::exchange(reading, true)) return;
    std::thread([publisher_url = state.config.publisher_url] {
        const Text thanks = text_between(web_request(publisher_url), "tebie", "mingxie", 1, true);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [thanks] {
                reading = false;
                platform::open_message(thanks, utf8_to_ansi("特别鸣谢"));
            },
            Qt::QueuedConnection);
    }).detach();
}

void copy_contact(DriveWindow& window) {
    platform::set_clipboard_text(platform::control_text(window.group_number_box()));
    QLabel* label = window.copied_label();
    label->show();
    // Each press hides the label three seconds after itself, even while a later press's
    // wait is still running.
    QTimer::singleShot(3000, Qt::PreciseTimer, label, [label] { label->hide(); });
    platform::wait_processing_events(3000);
    label->hide();
}
