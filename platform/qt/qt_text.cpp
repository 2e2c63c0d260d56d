/*
 * Converts GBK Text to a QString by way of UTF-8, and a QString back to GBK the same way.
 */
#include "platform/qt/qt_text.h"

#include "ground/codepage.h"

namespace platform {

QString to_qstring(const Text& text) {
    return QString::fromUtf8(codepage::transcode(text, codepage::kCodePageGbk, codepage::kCodePageUtf8));
}

Text from_qstring(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Text gbk = codepage::transcode(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                                   codepage::kCodePageUtf8, codepage::kCodePageGbk);
    // Only what comes before the first NUL byte is kept; with no NUL, find gives npos and the
    // whole string stays.
    return gbk.substr(0, gbk.find('\0'));
}

}  // namespace platform
