#pragma once
// Desktop notifications: the freedesktop notification service on the session bus
// (org.freedesktop.Notifications.Notify), sent without waiting for its answer. Without a
// session bus or a notification service nothing is shown and nothing else changes.

#include "ground/gbk_text.h"

#include <functional>

class QString;
class QWidget;

namespace platform {

// Shows `text` under `title` (GBK) as a desktop notification.
void notify(const Text& title, const Text& text);

// The same, only while `window` is not the active window: the user who looks at the window
// sees its message box already.
void notify_unless_active(const QWidget& window, const Text& title, const Text& text);

// A test seam: while set, notifications go to `sink` instead of the session bus.
using NotificationSink = std::function<void(const QString& title, const QString& text)>;
void set_notification_sink(NotificationSink sink);

}  // namespace platform
