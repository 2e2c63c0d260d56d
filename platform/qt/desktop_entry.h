#pragma once
// The name of the program's desktop entry (without ".desktop"), also its AppStream id: what
// ties its windows and notifications to its name and icon on the desktop.

namespace platform {

inline constexpr const char* kDesktopFileName = "io.github.tarrow_client.tarrow";

}  // namespace platform
