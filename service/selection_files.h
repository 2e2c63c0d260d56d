#pragma once
// A selection of drive files and folders expanded into the files to download: every folder
// listed recursively (every page), each file with the drive names of the folders that lead
// to it from the selection's own folder, so the download can rebuild the same tree.

#include "ground/gbk_text.h"
#include "service/listing_answer.h"

#include <functional>
#include <vector>

struct ServiceConfig;

struct FileToFetch {
    Text drive_path;               // the file's full drive path
    std::vector<Text> sub_folders; // drive names from the selection's folder down to the file's folder
                                   // (empty for a selected file); raw: make them safe before use
    std::int64_t size = 0;
};

struct SelectionFiles {
    std::vector<FileToFetch> files;      // depth first, in listing order
    std::vector<Text> unlisted_folders;  // folders (drive paths) whose listing failed or was cut short
    bool stopped = false;                // `keep_going` said no: the lists are what was found until then
};

// Called between pages and folders; returning false stops the expansion.
using ExpansionProgress = std::function<bool()>;

// Folders nest at most this deep below a selected folder; deeper ones are reported unlisted.
inline constexpr int kMaxFolderDepth = 64;

// Files of `selection` (entries as listed): files as they are, folders through their
// whole listing. A folder reached twice (a service listing a folder inside itself) is
// listed once.
SelectionFiles expand_selection(const ServiceConfig& config, const Text& bdstoken,
                                const std::vector<DriveEntry>& selection, const ExpansionProgress& keep_going = {});
