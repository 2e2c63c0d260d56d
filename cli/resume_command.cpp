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

// Bytes a download's partial file holds, -1 when there is none.
long long partial_bytes(const DownloadRecord& record) {
    std::error_code ec;
    const std::filesystem::path folder(ansi_to_utf8(record.folder));
    const auto size = std::filesystem::file_size(folder / (ansi_to_utf8(record.name) + ".tarrow-part"), ec);
    return ec ? -1 : static_cast<long long>(size);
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
    for (const DownloadRecord& record : list.records()) {
        jobs.push_back(FileJob{record.drive_path, record.folder, record.name, record.line, -1});
    }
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
        const long long partial = partial_bytes(record);
        if (json) {
            std::printf("{\"path\":%s,\"file\":%s,\"line\":%d,\"paused\":%s,\"partial_bytes\":%lld}\n",
                        json_string(path).c_str(), json_string(target).c_str(), record.line,
                        record.paused ? "true" : "false", partial);
        } else {
            const std::string held = partial < 0 ? "not started" : std::to_string(partial) + " bytes so far";
            std::printf("%-7s  line %d  %s -> %s  (%s)\n", record.paused ? "paused" : "waiting", record.line,
                        path.c_str(), target.c_str(), held.c_str());
        }
    }
    return kExitOk;
}
