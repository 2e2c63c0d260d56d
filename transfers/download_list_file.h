#pragma once
// The first format of the download list ($XDG_DATA_HOME/tarrow/downloads.list, UTF-8),
// which stored lists still have: the shared list (transfers/transfer_list.h) reads it and
// rewrites it in its own format at its first change. A file of this format was written
// whole and atomically.
//
//   tarrow-downloads 1
//   run<TAB>LINE<TAB>DRIVE PATH<TAB>NAME<TAB>FOLDER
//   paused<TAB>LINE<TAB>DRIVE PATH<TAB>NAME<TAB>FOLDER
//   run<TAB>LINE<TAB>DRIVE PATH<TAB>NAME<TAB>FOLDER<TAB>aria2<TAB>GID
//
// The last form is a download handed to an aria2 daemon: its folder is on the daemon's
// machine (may be empty) and GID is the daemon's id of the task (16 hex digits, or empty
// while the daemon does not have it yet).
//
// One record per line, in list order. In a field "\\", "\t", "\n" and "\r" stand for a
// backslash, a tab, a line feed and a carriage return. Reading is strict per line: a line
// that does not have exactly these fields (a known state, a line number 1 to 999, a path
// starting with "/", a name and a folder, valid UTF-8, known escapes) is skipped and the
// other records are kept. A file whose first line is not this header gives no records.
// Whenever something was skipped, the file as it was is copied beside it as
// downloads.list.bad before anything overwrites it.

#include "transfers/download_record.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

// platform::data_folder()/downloads.list
std::filesystem::path default_download_list_file();

struct LoadedDownloads {
    std::vector<DownloadRecord> records;
    int skipped_lines = 0;               // lines that were not records (a bad header counts as one)
    std::filesystem::path kept_aside;    // where the unreadable file was copied; empty when nothing was skipped
};

// The file's text for `records` (UTF-8).
std::string format_download_list(const std::vector<DownloadRecord>& records);

// Records from a file's text; `skipped_lines` counts what could not be read.
LoadedDownloads parse_download_list(const std::string& text);

// Reads the file, of this format or of the shared list's (transfers/transfer_list.h); a
// missing file is an empty list. Never fails: what cannot be read is skipped and kept aside.
LoadedDownloads load_download_list(const std::filesystem::path& file);

// The field escapes of the file (backslash, tab, line feed, carriage return), shared by both formats.
std::string escape_list_field(const std::string& value);
std::optional<std::string> unescape_list_field(std::string_view field);
// A UTF-8 field as Text; nothing when it is not UTF-8 or holds a NUL.
std::optional<Text> list_field_text(const std::string& utf8);

// Writes the file atomically (0600, folders made 0700). False when it could not be
// written; the old file is then as it was.
[[nodiscard]] bool save_download_list(const std::filesystem::path& file, const std::vector<DownloadRecord>& records);
