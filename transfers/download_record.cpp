/*
 * Joins a save folder and the made-safe sub-folder path with exactly one slash between them.
 */
#include "transfers/download_record.h"

#include "ground/safe_names.h"

Text download_folder(const Text& save_folder, const std::vector<Text>& sub_folders) {
    const Text below = safe_relative_folder(sub_folders);
    if (below.empty()) return save_folder;
    Text folder = save_folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + below;
}
