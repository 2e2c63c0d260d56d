// `tarrow-cli resume` and `tarrow-cli queue`: the download list the windows keep.

#include "cli/commands.h"
#include "cli/download_session.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/session_start.h"
#include "ground/text.h"
#include "transfers/download_list.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Whether the engine left a partial file with its resume state (the partial file itself
// has its full size from the start, so its size tells nothing).
bool started(const DownloadRecord& record) {
    std::error_code ec;
    const std::filesystem::path folder(ansi_to_utf8(record.folder));
    return std::filesystem::exists(folder / (ansi_to_utf8(record.name) + ".tarrow-part.aria2"), ec);
}

}  // namespace

int run_resume() {
    DownloadList list;
    (void)list.load();
    if (list.size() == 0) {
        std::printf("nothing to resume: the download list is empty\n");
        return kExitOk;
    }
    int status = kExitOk;
    const auto session = start_session(status);
    if (!session) return status;
    std::vector<FileJob> jobs;
    std::size_t on_daemon = 0;
    for (const DownloadRecord& record : list.records()) {
        // The daemon's downloads go on there; the windows and `get --rpc` watch them.
        if (record.backend == DownloadBackend::daemon) {
            ++on_daemon;
            continue;
        }
        jobs.push_back(FileJob{record.drive_path, record.folder, record.name, record.line, -1});
    }
    if (on_daemon > 0) std::printf("%zu download(s) on the aria2 daemon are left to it\n", on_daemon);
    if (jobs.empty()) return kExitOk;
    return download_and_keep(*session, jobs);
}

int run_queue(bool json) {
    DownloadList list;
    const LoadedDownloads loaded = list.load();
    if (loaded.skipped_lines > 0) {
        std::fprintf(stderr, "tarrow-cli: warning: %d unreadable line(s) of the download list were kept aside in %s\n",
                     loaded.skipped_lines, loaded.kept_aside.c_str());
    }
    if (!json && list.size() == 0) std::printf("the download list is empty\n");
    for (const DownloadRecord& record : list.records()) {
        const std::string path = ansi_to_utf8(record.drive_path);
        const std::string target =
            (std::filesystem::path(ansi_to_utf8(record.folder)) / ansi_to_utf8(record.name)).string();
        const bool daemon = record.backend == DownloadBackend::daemon;
        const bool partial = daemon ? !record.gid.empty() : started(record);
        if (json) {
            const std::string on = daemon ? ",\"daemon\":true,\"gid\":" + json_string(record.gid) : std::string();
            std::printf("{\"path\":%s,\"file\":%s,\"line\":%d,\"paused\":%s,\"started\":%s%s}\n",
                        json_string(path).c_str(), json_string(target).c_str(), record.line,
                        record.paused ? "true" : "false", partial ? "true" : "false", on.c_str());
        } else {
            const std::string held = daemon ? (partial ? "on the aria2 daemon" : "for the aria2 daemon, not handed over")
                                     : partial ? "partly downloaded" : "not started";
            std::printf("%-7s  line %d  %s -> %s  (%s)\n", record.paused ? "paused" : "waiting", record.line,
                        path.c_str(), target.c_str(), held.c_str());
        }
    }
    return kExitOk;
}
