/*
 * Shows a desktop notification. It goes through the sink set by set_notification_sink when there
 * is one, and otherwise as a Notify call to the freedesktop notification service on the session
 * bus. notify_unless_active shows it only when the window is not active.
 */
#include "platform/qt/notify.h"

#include "platform/qt/desktop_entry.h"
#include "platform/qt/qt_text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <utility>

namespace platform {
namespace {

NotificationSink& sink() {
    static NotificationSink s;
    return s;
}

}  // namespace

void set_notification_sink(NotificationSink s) { sink() = std::move(s); }

void notify(const Text& title, const Text& text) {
    const QString summary = to_qstring(title), body = to_qstring(text);
    if (sink()) {
        sink()(summary, body);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the notification is dropped silently.
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("Notify"));
    // The desktop entry lets the desktop show the program's name and icon with it.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopFileName));
    // Notify's arguments in order: application name, replaces-id 0 for a new notification, icon
    // name, summary, body, no actions, hints, and expire timeout -1 to let the server decide.
    call << QStringLiteral("Tarrow") << 0u << QStringLiteral("tarrow") << summary << body << QStringList() << hints
         << -1;
    bus.send(call);  // no wait for the answer: the interface thread never waits on another process
}

void notify_unless_active(const QWidget& window, const Text& title, const Text& text) {
    if (!window.isActiveWindow()) notify(title, text);
}

}  // namespace platform
