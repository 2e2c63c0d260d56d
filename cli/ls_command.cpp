// `tarrow-cli ls [PATH] [--json]`: every entry of a drive folder, every page of it.

#include "cli/commands.h"
#include "cli/drive_errors.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/session_start.h"
#include "cli/terminal_text.h"
#include "ground/text.h"
#include "service/drive_listing.h"

#include <cstdio>
#include <ctime>

namespace {

// Zero or negative times, and times localtime_r cannot convert, give an empty string, so the
// 16-column time field is left blank.
std::string local_time(std::int64_t seconds) {
    if (seconds <= 0) return "";
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return text;
}

// JSON carries the UTF-8 path and name, a real boolean and the raw size and seconds. The text form
// shows "-" as a folder's size, passes the name through terminal_text and marks folders with a
// trailing "/".
void print_entry(const DriveEntry& entry, bool json) {
    const std::string path = ansi_to_utf8(entry.path);
    const std::string name = ansi_to_utf8(drive_name(entry.path));
    if (json) {
        std::printf("{\"path\":%s,\"name\":%s,\"folder\":%s,\"size\":%lld,\"time\":%lld}\n", json_string(path).c_str(),
                    json_string(name).c_str(), entry.is_dir ? "true" : "false", static_cast<long long>(entry.size),
                    static_cast<long long>(entry.mtime));
        return;
    }
    const std::string size = entry.is_dir ? "-" : std::to_string(entry.size);
    std::printf("%-16s  %12s  %s%s\n", local_time(entry.mtime).c_str(), size.c_str(), terminal_text(name).c_str(),
                entry.is_dir ? "/" : "");
}

}  // namespace

int run_ls(const ListOptions& options) {
    const std::string path = normalise_drive_path(options.path);
    int status = kExitOk;
    const auto session = start_session(status);
    if (!session) return status;
    // The path is converted with utf8_to_ansi before URL encoding. fetch_whole_listing gathers
    // every page before anything is printed.
    const FolderListing listing =
        fetch_whole_listing(session->config, session->token, url_encode(utf8_to_ansi(path), false, true));
    // An incomplete listing prints no entries at all, and report_listing_error decides the exit
    // status.
    if (!listing.complete) return report_listing_error("ls " + terminal_text(path), listing);
    for (const DriveEntry& entry : listing.entries) print_entry(entry, options.json);
    return kExitOk;
}
