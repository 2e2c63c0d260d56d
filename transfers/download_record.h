#pragma once
// One download as the list keeps it across runs: what to fetch, where to, on which line,
// and whether the user paused it. Addresses are not kept: they expire, and a download that
// continues asks the service for fresh ones.

#include "ground/gbk_text.h"
#include "transfers/transfer_state.h"

#include <cstdint>

#include <string>
#include <vector>

// The line choice "every line at once": the backend spreads the file over all its lines.
inline constexpr int kAllLines = 0;

// Who fetches the file: the engine on this machine, or an aria2 daemon over its RPC.
enum class DownloadBackend { engine, daemon };

struct DownloadRecord {
    Text drive_path;      // the file on the drive, GBK ("/a/b.txt")
    Text name;            // the name it is saved under (the engine makes it safe), GBK
    Text folder;          // the folder it is saved into, sub-folders included, GBK; with the daemon a
                          // folder on the daemon's machine (empty: the daemon's own)
    int line = 1;         // the download line the user chose, 1-based; kAllLines: all of them
    bool paused = false;  // paused by the user: stays paused after a restart
    DownloadBackend backend = DownloadBackend::engine;
    std::string gid{};    // the daemon's id of its task; empty until the daemon has it
    std::int64_t expected_size = -1;  // the size the listing gave; -1 when not known
    std::string owner{};  // the program running it now (transfers/owner_lock.h); empty: none
    ProblemKind problem = ProblemKind::none;  // why it is paused, when a problem paused it
    std::int32_t problem_code = 0;            // the engine's or aria2's code of that problem

    bool operator==(const DownloadRecord&) const = default;
};

// The folder a file of a selection is saved into: `save_folder` and below it the
// selection's sub-folders, each name made safe (ground/safe_names.h). Never outside
// `save_folder`.
Text download_folder(const Text& save_folder, const std::vector<Text>& sub_folders);
