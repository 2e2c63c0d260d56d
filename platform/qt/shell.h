#pragma once
// The desktop's services: the clipboard, the folder chooser, opening an address in the
// user's browser, the program's folder, and ending the process.

#include "ground/gbk_text.h"

class QWidget;

namespace platform {

void set_clipboard_text(const Text& text);
Text clipboard_text();

// The chosen folder's path, or nothing (cancelled, or not a file-system folder). The
// chooser opens at `start_folder` when it exists.
Text choose_folder(QWidget* owner, const Text& title, const Text& start_folder = {});

void open_in_browser(const Text& url);

Text program_folder();  // without a trailing separator

// The user's download folder (XDG, as the desktop names it); it may not exist yet.
Text download_folder();

[[noreturn]] void end_process(int exit_code);

}  // namespace platform
