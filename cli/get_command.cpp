// `tarrow-cli get PATH... [-d DIR] [--line all|N]`: files and whole folders into DIR, kept in
// the download list while they run so that Ctrl-C, a crash or a lost connection can be
// continued with `resume` (or by the windows).

#include "cli/commands.h"
#include "cli/daemon_secret.h"
#include "cli/drive_errors.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/session_start.h"
#include "cli/terminal_text.h"
#include "cli/transfer_session.h"
#include "ground/text.h"
#include "platform/system/settings.h"
#include "platform/system/user_folders.h"
#include "remote/aria2_client.h"
#include "remote/daemon_settings.h"
#include "service/download_lines.h"
#include "service/drive_listing.h"
#include "service/selection_files.h"
#include "transfers/download_record.h"
#include "transfers/local_names.h"
#include "transfers/new_transfers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace {

// The daemon's failure in a terminal's words; aria2's own words, when it gave some, after it.
std::string cause_of(const remote::RpcError& error) {
    using remote::RpcErrorKind;
    const std::string detail = error.detail.empty() ? std::string() : ": " + ansi_to_utf8(error.detail);
    switch (error.kind) {
    case RpcErrorKind::BadAddress: return std::string(_("not a usable address (e.g. http://192.168.1.2:6800/jsonrpc)")) + detail;
    case RpcErrorKind::Unreachable: return std::string(_("cannot connect (refused or timed out): is aria2c --enable-rpc running there?"));
    case RpcErrorKind::Unauthorized: return std::string(_("the daemon refused the secret (Unauthorized): check --secret"));
    case RpcErrorKind::BadRequest: return std::string(_("the download cannot be handed over")) + detail;
    case RpcErrorKind::Rejected: return std::string(_("the daemon refused it")) + detail;
    case RpcErrorKind::UnknownTask: return std::string(_("the daemon no longer has the task")) + detail;
    case RpcErrorKind::Malformed: return std::string(_("the answer is not aria2's JSON-RPC")) + detail;
    }
    return std::string(_("unknown error"));
}

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The entries a drive path stands for: the root's entries for "/", else the entry itself
// as its folder lists it. Nothing, after a line on stderr, when it is not on the drive.
bool selection_of(const SignedIn& session, const std::string& path, std::vector<DriveEntry>& selection,
                  int& status) {
    const std::string folder = path == "/" ? path : parent_of(path);
    const FolderListing listing =
        fetch_whole_listing(session.config, session.token, url_encode(utf8_to_ansi(folder), false, true));
    if (!listing.complete) {
        status = report_listing_error("get " + path, listing);
        return false;
    }
    if (path == "/") {
        selection = listing.entries;
        return true;
    }
    const Text wanted = utf8_to_ansi(path);
    for (const DriveEntry& entry : listing.entries) {
        if (entry.path == wanted) {
            selection.push_back(entry);
            return true;
        }
    }
    // Not in its folder: the locating service says why in its own words.
    const DownloadLines lines = locate_download(session.config, wanted);
    std::fprintf(stderr, _("tarrow-cli: get %s: not on the drive; the service answered: %s\n"), terminal_text(path).c_str(),
                 lines.answer.empty() ? "nothing" : terminal_text(ansi_to_utf8(lines.answer)).c_str());
    status = kExitFailed;
    return false;
}

// Files listed more than once in one expansion (a listing's pages that overlap while the
// folder changes): every one after the first of its drive path.
std::vector<bool> repeated_files(const std::vector<FileToFetch>& files) {
    std::vector<std::uint32_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return files[a].drive_path < files[b].drive_path; });
    std::vector<bool> repeated(files.size(), false);
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (files[order[i]].drive_path == files[order[i - 1]].drive_path) repeated[order[i]] = true;
    }
    return repeated;
}

// The file is in its folder with the drive file's size, under its name or one of the
// numbered names an earlier run gave it beside others: said, and not fetched again.
bool is_there(const NewTransfer& job) {
    if (job.expected_size < 0) return false;
    const Text clean = local_names::clean_file_name(job.name);
    const std::filesystem::path folder(ansi_to_utf8(job.folder));
    for (int n = 0; n < 1000; ++n) {
        const std::filesystem::path file = folder / ansi_to_utf8(n == 0 ? clean : local_names::numbered_name(clean, n));
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) return false;
        if (static_cast<std::int64_t>(std::filesystem::file_size(file, error)) != job.expected_size || error) continue;
        std::printf(_("%s: already there with the same size; not downloaded again\n"), file.string().c_str());
        return true;
    }
    return false;
}

}  // namespace

int run_get(const GetOptions& options) {
    const bool on_daemon = !options.rpc.empty();
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(options.folder, ec).lexically_normal();
    if (!on_daemon && (ec || !platform::can_write_into(folder))) {
        std::fprintf(stderr, _("tarrow-cli: cannot save into %s: it cannot be made or written into\n"),
                     options.folder.c_str());
        return kExitFailed;
    }
    // With the daemon the folder is on its machine, taken as written (empty: the daemon's own).
    std::string save_folder = on_daemon ? (options.folder_given ? options.folder : std::string()) : folder.string();
    while (save_folder.size() > 1 && save_folder.back() == '/') save_folder.pop_back();

    int status = kExitOk;
    const auto session = start_session(status);
    if (!session) return status;

    // The files wait packed, as the manager takes them: a folder of 100 000 files is not held
    // as 100 000 records of strings beside the listing.
    NewTransfers jobs;
    std::size_t found_files = 0;
    std::size_t already_there = 0;
    // A file named twice (by itself and inside its folder) is fetched once: what earlier
    // paths gave is remembered while another path follows.
    std::unordered_set<std::string> listed;
    for (std::size_t p = 0; p < options.paths.size(); ++p) {
        const std::string path = normalise_drive_path(options.paths[p]);
        std::vector<DriveEntry> selection;
        bool found = false;
        SelectionFiles files;
        // The listing waits on the network: Ctrl-C ends it within a second.
        run_interruptibly([&] {
            found = selection_of(*session, path, selection, status);
            if (found) files = expand_selection(session->config, session->token, selection);
        });
        if (!found) continue;
        for (const Text& unlisted : files.unlisted_folders) {
            std::fprintf(stderr, _("tarrow-cli: get %s: the folder %s could not be listed; its files are left out\n"),
                         terminal_text(path).c_str(), terminal_text(ansi_to_utf8(unlisted)).c_str());
            status = kExitFailed;
        }
        const std::vector<bool> repeated = repeated_files(files.files);
        const bool more_paths = p + 1 < options.paths.size();
        for (std::size_t i = 0; i < files.files.size(); ++i) {
            FileToFetch& file = files.files[i];
            if (on_daemon && save_folder.empty() && !file.sub_folders.empty()) {
                std::fprintf(stderr, _("tarrow-cli: get %s: a folder goes to the daemon only with -d, its folder there\n"),
                             terminal_text(path).c_str());
                return kExitUsage;
            }
            if (repeated[i]) continue;
            NewTransfer job{std::move(file.drive_path), {}, download_folder(utf8_to_ansi(save_folder), file.sub_folders),
                            options.line, on_daemon ? DownloadBackend::daemon : DownloadBackend::engine, file.size, {}};
            job.name = drive_name(job.drive_path);
            std::vector<Text>().swap(file.sub_folders);  // the listing's copy goes as the file is taken
            if (p > 0 || more_paths) {
                const std::string seen = job.drive_path + '\n' + job.folder;
                if (p > 0 && listed.count(seen) != 0) continue;
                if (more_paths) listed.insert(seen);
            }
            ++found_files;
            // A file already in its folder with the drive file's size is there: not fetched
            // again (any other file of that name is kept, and the download takes a numbered
            // name). With --overwrite every file is fetched and replaces the one there.
            if (!on_daemon && !options.overwrite && is_there(job)) {
                ++already_there;
                continue;
            }
            jobs.push(job);
        }
    }
    std::unordered_set<std::string>().swap(listed);  // a large folder's names are not kept for the whole run
    if (found_files == 0) {
        if (status == kExitOk) std::printf(_("nothing to download: the folders are empty\n"));
        return status;
    }
    if (jobs.empty()) {
        std::printf(_("%zu file(s) complete\n"), already_there);
        return status;
    }
    std::printf(_("%zu file(s) to download\n"), jobs.size());
    std::fflush(stdout);
    SessionTarget target;
    target.already_there = already_there;
    target.overwrite = options.overwrite;
    if (on_daemon) {
        target.on_daemon = true;
        target.address = options.rpc;
        std::string why;
        const std::optional<std::string> secret = daemon_secret(options, why);
        if (!secret) {
            std::fprintf(stderr, "tarrow-cli: %s\n", why.c_str());
            return kExitUsage;
        }
        target.secret = *secret;
        // A daemon that cannot be used is said once, before anything is listed as handed to it.
        remote::Aria2Client client(target.address, target.secret);
        auto version = client.version();
        if (!version) {
            std::fprintf(stderr, _("tarrow-cli: the aria2 daemon at %s: %s\n"), target.address.c_str(),
                         cause_of(version.error()).c_str());
            return kExitFailed;
        }
    }
    const int outcome = download_jobs(*session, std::move(jobs), target);
    return status != kExitOk && outcome != kExitPaused ? status : outcome;
}
