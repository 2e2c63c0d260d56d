#include "platform/qt/entry_icon.h"

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QStyle>

namespace platform {

QIcon entry_icon(const QString& name, bool folder, const QStyle& style) {
    if (folder) return QIcon::fromTheme(QStringLiteral("folder"), style.standardIcon(QStyle::SP_DirIcon));
    // One icon per type: a folder of thousands of files looks the theme up a few times only.
    static QHash<QString, QIcon> by_type;
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    auto known = by_type.constFind(type.name());
    if (known != by_type.constEnd()) return *known;
    const QIcon plain = style.standardIcon(QStyle::SP_FileIcon);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), plain));
    by_type.insert(type.name(), icon);
    return icon;
}

}  // namespace platform
