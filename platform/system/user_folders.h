#pragma once
// The user's own folders for this program, after the XDG base-directory rules, and the
// checks made before writing into a folder the user chose.

#include <filesystem>

#include <sys/types.h>

namespace platform {

// $XDG_CONFIG_HOME/tarrow, else ~/.config/tarrow: the program's settings.
std::filesystem::path config_folder();

// $XDG_DATA_HOME/tarrow, else ~/.local/share/tarrow: the sign-in and the download list.
std::filesystem::path data_folder();

// Makes `folder` with its missing parents; only the folders made here get `mode`, so a
// folder the user already had keeps its own. True when the folder is there afterwards.
[[nodiscard]] bool make_folders(const std::filesystem::path& folder, mode_t mode = 0700);

// Whether a file can be created in `folder`, making the folder first when it is missing.
[[nodiscard]] bool can_write_into(const std::filesystem::path& folder);

}  // namespace platform
