#pragma once
// The program's icon on every window it opens (the theme's "tarrow", else the one built in),
// and the desktop entry the windows belong to, so a desktop shows them under the program.

#include "platform/qt/desktop_entry.h"

class QIcon;

namespace platform {

// Call once, after the application object exists.
void install_program_icon();

// The icon itself: never null.
QIcon program_icon();

}  // namespace platform
