#pragma once
// The program's icon on every window it opens (the theme's "tarrow", else the one built in),
// and the desktop entry the windows belong to, so a desktop shows them under the program.

class QIcon;

namespace platform {

inline constexpr const char* kDesktopFileName = "io.github.tarrow_client.tarrow";

// Call once, after the application object exists.
void install_program_icon();

// The icon itself: never null.
QIcon program_icon();

}  // namespace platform
