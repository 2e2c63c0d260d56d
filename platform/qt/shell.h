#pragma once
// The desktop's services: the clipboard, the folder chooser, opening an address in the
// user's browser, the program's folder, and ending the process.

#include "ground/gbk_text.h"

#include <functional>

class QWidget;

namespace platform {

void set_clipboard_text(const Text& text);
Text clipboard_text();

// Opens the folder chooser over `owner` (modal to it) and returns at once; `chosen` runs
// once it is closed, with the chosen folder's path, or nothing (cancelled, or not a
// file-system folder), unless `owner` is gone by then. The chooser opens at `start_folder`
// when it exists.
void choose_folder(QWidget* owner, const Text& title, const Text& start_folder, std::function<void(const Text&)> chosen);

void open_in_browser(const Text& url);

Text program_folder();  // without a trailing separator

// The user's download folder (XDG, as the desktop names it); it may not exist yet.
Text download_folder();

[[noreturn]] void end_process(int exit_code);

}  // namespace platform
