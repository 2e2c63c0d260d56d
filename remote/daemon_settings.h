#pragma once
// The aria2 daemon's settings in the program's settings file (written with mode 0600, as
// it holds the secret): its address and secret, the folder last used on its machine, and
// whether downloads go to this machine or to the daemon. Works on the program's one
// Settings object, so nothing else that writes the file is overwritten.

#include "ground/gbk_text.h"

#include <string>

namespace platform {
class Settings;
}

namespace remote {

// Settings keys; values are UTF-8.
inline constexpr const char* kRpcAddressSetting = "rpc_address";
inline constexpr const char* kRpcSecretSetting = "rpc_secret";
inline constexpr const char* kRpcFolderSetting = "rpc_folder";
inline constexpr const char* kDownloadTargetSetting = "download_target";  // "local" or "daemon"

enum class DownloadTarget { ThisMachine, Daemon };

// The secret is a plain member for the client to send; nothing here prints it.
struct DaemonSettings {
    std::string address;  // as the user wrote it; empty when never set
    std::string secret;   // empty when the daemon has none
    Text folder;          // the folder on the daemon's machine last downloaded into (GBK); empty: the daemon's own
};

DaemonSettings load_daemon_settings(const platform::Settings& settings);
// False when the file could not be written; what was kept in memory stays.
[[nodiscard]] bool save_daemon_settings(platform::Settings& settings, const DaemonSettings& daemon);

// The remembered choice; this machine when none was made or the value is unknown.
DownloadTarget load_download_target(const platform::Settings& settings);
[[nodiscard]] bool save_download_target(platform::Settings& settings, DownloadTarget target);

// Whether an address is set at all: the choice of the daemon is offered only then.
bool daemon_configured(const DaemonSettings& daemon);

}  // namespace remote
