// Desktop notifications reach a notification service on a session bus of the test's own,
// and go out only while the window is not the active one.

#include "ground/text.h"
#include "platform/qt/notify.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <cstdlib>

namespace {

// The notification service: notes every Notify call.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One entry per Notify call. It keeps the application name, icon, summary, body and hints, and
    // drops the replaced id, the actions and the timeout.
    struct Seen {
        QString app, icon, summary, body;
        QVariantMap hints;
    };
    QList<Seen> seen;
public slots:
    // ExportAllSlots exports this as the bus method. The id it returns is the number of calls seen
    // so far, so the first notification gets 1 and the second gets 2.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        seen.push_back({app, icon, summary, body, hints});
        return static_cast<uint>(seen.size());
    }
};

// Runs the Qt event loop in 20 ms slices until `done` holds or 5 seconds pass. It then tests
// `done` once more, so a condition met in the last slice still counts. Bus replies and window
// activation arrive only while events are processed.
bool wait_for(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(Notify, ReachesTheNotificationServiceOnTheSessionBus) {
    // A session bus of the test's own, before anything in this process opens the session bus.
    QProcess bus;
    // --print-address=1 makes the daemon write its bus address to standard output, which the next
    // lines read as one line.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted()) << "dbus-daemon runs";
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Set before this process opens any session-bus connection, so platform::notify reaches this
    // private bus and not the desktop's.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    {
        // A separately named connection gives the service a bus name of its own, apart from the
        // sender's, and that name is what disconnectFromBus closes later.
        QDBusConnection server = QDBusConnection::connectToBus(QString::fromUtf8(address), "notification-service");
        ASSERT_TRUE(server.isConnected());
        NotificationService service;
        ASSERT_TRUE(server.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));

        // Both strings go in through utf8_to_ansi and must arrive on the bus as the same
        // characters, as the summary and body checks compare.
        platform::notify(utf8_to_ansi("下载器提示"), utf8_to_ansi("a.bin 下载完成"));
        ASSERT_TRUE(wait_for([&] { return !service.seen.isEmpty(); }));
        EXPECT_EQ(service.seen[0].summary, QStringLiteral("下载器提示"));
        EXPECT_EQ(service.seen[0].body, QStringLiteral("a.bin 下载完成"));
        EXPECT_EQ(service.seen[0].app, "Tarrow");
        EXPECT_EQ(service.seen[0].hints.value("desktop-entry").toString(), "io.github.tarrow_client.tarrow");
        // The name is released inside the block, while `service` is still alive.
        server.unregisterService("org.freedesktop.Notifications");
    }
    QDBusConnection::disconnectFromBus("notification-service");
    // With the bus killed there is no service to call. The notify below has no check and only
    // needs to return.
    bus.kill();
    bus.waitForFinished();
    platform::notify("title", "no bus, no service: nothing happens");
}

TEST(Notify, OnlyWhileTheWindowIsNotActive) {
    QStringList sent;
    // The sink replaces the bus for this test. Each notification that goes out becomes one
    // "title|text" entry.
    platform::set_notification_sink([&](const QString& title, const QString& text) { sent << title + "|" + text; });
    QWidget window;
    // The window has not been shown yet, so it is not active and this notification goes out.
    platform::notify_unless_active(window, utf8_to_ansi("下载器提示"), "in the background");
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(wait_for([&] { return window.isActiveWindow(); }));
    // The window is active now, so this one is held back, and the final check expects the single
    // "in the background" entry.
    platform::notify_unless_active(window, utf8_to_ansi("下载器提示"), "looked at");
    // An empty sink stops later notifications from writing into `sent`, a local that is about to
    // go away.
    platform::set_notification_sink({});
    EXPECT_EQ(sent, QStringList{QStringLiteral("下载器提示|in the background")});
}

}  // namespace

#include "notify_test.moc"
