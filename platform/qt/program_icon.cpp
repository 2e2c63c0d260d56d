/*
 * Builds the program's icon from the desktop theme when it has one, else from four bundled PNG
 * sizes, and sets it application-wide with the desktop file name.
 */
#include "platform/qt/program_icon.h"

#include <QApplication>
#include <QIcon>

namespace platform {

QIcon program_icon() {
    QIcon built_in;
    for (const int size : {48, 64, 128, 256}) built_in.addFile(QStringLiteral(":/icons/tarrow-%1.png").arg(size));
    return QIcon::fromTheme(QStringLiteral("tarrow"), built_in);
}

void install_program_icon() {
    QApplication::setWindowIcon(program_icon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
}

}  // namespace platform
