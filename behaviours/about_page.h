#pragma once
// The About and feedback pages' operations, and the update check started with the program.

#include "ground/gbk_text.h"

struct AppState;
class DriveWindow;

// Reads the newest version from the publisher's page; when it is newer than ours, says so
// (a message box without an owner that blocks nothing) and then opens the download page.
// Runs on its own thread and touches no AppState member.
void check_for_update(Text publisher_url, Text download_page_url);

// Starts check_for_update on a thread of its own that is never joined.
void start_update_check(const AppState& state);

// "特别鸣谢": the thanks list of the publisher's page in a message box. Returns at once: the
// page is read on a thread of its own, and the box opens once it is there.
void show_thanks(const AppState& state);

// "复制": the group's number to the clipboard, confirmed for three seconds.
void copy_contact(DriveWindow& window);

// The leading decimal number of a text ("2.0beta" gives 2.0), 0 when there is none.
float leading_number(const Text& text);
