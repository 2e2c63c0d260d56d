// `tarrow-cli resume` and `tarrow-cli queue`: the download list the windows share.

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/terminal_text.h"
#include "cli/json_line.h"
#include "cli/session_start.h"
#include "cli/transfer_session.h"
#include "ground/text.h"
#include "transfers/download_list_file.h"
#include "transfers/owner_lock.h"
#include "transfers/transfer_list.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Whether the engine left a partial file with its resume state (the partial file itself
// has its full size from the start, so its size tells nothing).
bool started(const DownloadRecord& record) {
    // The error_code overload makes an unreadable folder count as not started instead of throwing.
    std::error_code ec;
    const std::filesystem::path folder(ansi_to_utf8(record.folder));
    // Looks in the record's folder for the engine's state file, named after the record's name plus
    // ".tarrow-part.aria2".
    return std::filesystem::exists(folder / (ansi_to_utf8(record.name) + ".tarrow-part.aria2"), ec);
}

void warn_kept_aside(const TransferList& list) {
    // Lines the list could not read were set aside when it was refreshed; this only reports how
    // many and where.
    if (list.skipped_lines() > 0) {
        std::fprintf(stderr, _("tarrow-cli: warning: %d unreadable line(s) of the download list were kept aside in %s\n"),
                     list.skipped_lines(), list.kept_aside().c_str());
    }
}

}  // namespace

int run_resume() {
    TransferList list(default_download_list_file());
    // Without a readable list there is nothing to resume, so this fails before any sign-in is
    // attempted.
    if (!list.refresh()) {
        std::fprintf(stderr, _("tarrow-cli: the download list %s cannot be read\n"), list.file().c_str());
        return kExitFailed;
    }
    warn_kept_aside(list);
    if (list.size() == 0) {
        std::printf(_("nothing to resume: the download list is empty\n"));
        return kExitOk;
    }
    std::size_t on_daemon = 0;
    // Each daemon record adds 1 through the bool-to-int conversion.
    list.for_each([&](const Text&, const DownloadRecord& r) { on_daemon += r.backend == DownloadBackend::daemon; });
    // The daemon's downloads go on there; the windows and `get --rpc` watch them.
    if (on_daemon > 0) std::printf(_("%zu download(s) on the aria2 daemon are left to it\n"), on_daemon);
    // When every record belongs to the daemon, nothing runs here, so the command ends without
    // needing a sign-in.
    if (on_daemon == list.size()) return kExitOk;
    int status = kExitOk;
    const auto session = start_session(status);
    if (!session) return status;
    return resume_jobs(*session);
}

int run_queue(bool json) {
    TransferList list(default_download_list_file());
    if (!list.refresh()) {
        std::fprintf(stderr, _("tarrow-cli: the download list %s cannot be read\n"), list.file().c_str());
        return kExitFailed;
    }
    warn_kept_aside(list);
    // In JSON mode an empty list prints nothing, so stdout holds only JSON lines.
    if (!json && list.size() == 0) std::printf(_("the download list is empty\n"));
    const std::filesystem::path owners = owner_folder_of(list.file());
    list.for_each([&](const Text&, const DownloadRecord& record) {
        const std::string path = ansi_to_utf8(record.drive_path);
        const std::string target =
            (std::filesystem::path(ansi_to_utf8(record.folder)) / ansi_to_utf8(record.name)).string();
        const bool daemon = record.backend == DownloadBackend::daemon;
        // A daemon record counts as started once it has a gid, meaning it was handed over. Any
        // other record counts as started when its engine state file exists.
        const bool partial = daemon ? !record.gid.empty() : started(record);
        // True when the owner recorded for this download is alive, so another program is running
        // it.
        const bool elsewhere = owner_lives(owners, record.owner);
        if (json) {
            const std::string on = daemon ? ",\"daemon\":true,\"gid\":" + json_string(record.gid) : std::string();
            std::printf("{\"path\":%s,\"file\":%s,\"line\":%d,\"paused\":%s,\"started\":%s,\"running\":%s%s}\n",
                        json_string(path).c_str(), json_string(target).c_str(), record.line,
                        record.paused ? "true" : "false", partial ? "true" : "false", elsewhere ? "true" : "false",
                        on.c_str());
        } else {
            const char* held = daemon ? (partial ? _("on the aria2 daemon") : _("for the aria2 daemon, not handed over"))
                               : partial ? _("partly downloaded") : _("not started");
            // Paused takes precedence over running, and running over waiting.
            const char* state = record.paused ? _("paused") : elsewhere ? _("running") : _("waiting");
            char line[64];
            // kAllLines is shown as "all lines" rather than as its number.
            if (record.line == kAllLines) {
                std::snprintf(line, sizeof line, "%s", _("all lines"));
            } else {
                std::snprintf(line, sizeof line, _("line %d"), record.line);
            }
            std::printf("%-7s  %s  %s -> %s  (%s)\n", state, line, terminal_text(path).c_str(),
                        terminal_text(target).c_str(), held);
        }
    });
    return kExitOk;
}
