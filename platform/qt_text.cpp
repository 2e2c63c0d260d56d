/*
 * Converts GBK Text to a QString through UTF-8, and back, where the GBK result is cut at its first
 * NUL byte.
 */
#include "platform/qt_text.h"

#include "platform/codepage.h"

namespace platform {

QString to_qstring(const Text& text) {
    return QString::fromUtf8(transcode(text, kCodePageGbk, kCodePageUtf8));
}

Text from_qstring(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Text gbk = transcode(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), kCodePageUtf8,
                         kCodePageGbk);
    // When there is no NUL, find gives npos and substr keeps everything.
    return gbk.substr(0, gbk.find('\0'));
}

}  // namespace platform
