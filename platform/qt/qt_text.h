#pragma once
// Text (GBK) to and from Qt's strings: the edge between the program and its windows.

#include "ground/gbk_text.h"

#include <QString>

namespace platform {

QString to_qstring(const Text& text);
Text from_qstring(const QString& text);

}  // namespace platform
