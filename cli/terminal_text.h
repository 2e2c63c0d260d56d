#pragma once
// A drive name made safe to print on a terminal. Names come from outside: an escape
// sequence in one would recolour or move the terminal, a newline would show one entry as
// two, a right-to-left mark would show "exe.txt" as "txt.exe". Every such character is
// shown as an escape instead: "\x1b", "\n", "\t", "\r", "\u202e". Everything else, Chinese
// and emoji included, is printed as it is. (`--json` output needs none of this: JSON
// escapes its own.)

#include <string>
#include <string_view>

// `utf8` with its control and direction-changing characters escaped; bytes that are not
// UTF-8 are shown as "\xNN" too.
std::string terminal_text(std::string_view utf8);
