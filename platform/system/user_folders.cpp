#include "platform/system/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// An XDG variable counts only when it holds an absolute path; else the home's default.
std::filesystem::path xdg_folder(const char* variable, const char* fallback_below_home) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return std::filesystem::path(value) / "tarrow";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && home[0] == '/' ? home : "/tmp") / fallback_below_home / "tarrow";
}

}  // namespace

std::filesystem::path config_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

bool make_folders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) return false;
    std::error_code ec;
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return false;
        ::chmod(it->c_str(), mode);  // the umask may have taken bits away
    }
    return std::filesystem::is_directory(folder, ec);
}

bool can_write_into(const std::filesystem::path& folder) {
    if (!make_folders(folder, 0755)) return false;
    // access() is asked of the real user, as the engine will write as that user.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
