#pragma once
// The icon of a drive entry in a list: the desktop theme's folder icon, or the icon of the
// file's type as its name tells it, falling back to the style's plain folder and file.

class QIcon;
class QString;
class QStyle;

namespace platform {

QIcon entry_icon(const QString& name, bool folder, const QStyle& style);

}  // namespace platform
