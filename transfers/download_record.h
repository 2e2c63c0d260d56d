#pragma once
// One download as the list keeps it across runs: what to fetch, where to, on which line,
// and whether the user paused it. Addresses are not kept: they expire, and a download that
// continues asks the service for fresh ones.

#include "ground/gbk_text.h"

#include <vector>

struct DownloadRecord {
    Text drive_path;      // the file on the drive, GBK ("/a/b.txt")
    Text name;            // the name it is saved under (the engine makes it safe), GBK
    Text folder;          // the local folder it is saved into, sub-folders included, GBK
    int line = 1;         // the download line the user chose, 1-based
    bool paused = false;  // paused by the user: stays paused after a restart

    bool operator==(const DownloadRecord&) const = default;
};

// The folder a file of a selection is saved into: `save_folder` and below it the
// selection's sub-folders, each name made safe (ground/safe_names.h). Never outside
// `save_folder`.
Text download_folder(const Text& save_folder, const std::vector<Text>& sub_folders);
