#pragma once
// Turning names that come from the drive into folder names that stay inside the folder
// the user chose. The one place where sub-folder names are reduced: the download engine
// reduces file names by the same rules (engine/file_names.h), this does it for the
// folders between the save folder and the file.

#include "ground/gbk_text.h"

#include <vector>

// One plain folder name from a drive name (GBK): "/" and "\" standing alone, control
// characters and DEL become "_"; blanks at both ends go; a name that is then empty, "."
// or ".." becomes "_"; a name longer than 200 bytes, or than the file system's 255 in UTF-8,
// is cut at a character boundary.
// Double-byte characters are kept whole (a GBK trail byte may be 0x5C, never a separator).
Text safe_folder_name(const Text& drive_name);

// The relative path "a/b/c" of the folders named, each made safe; empty for no folder.
// Joined under a save folder it never leaves it.
Text safe_relative_folder(const std::vector<Text>& drive_names);
