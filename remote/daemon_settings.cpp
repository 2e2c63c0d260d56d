/*
 * Reads and writes the daemon's settings keys and the download target on the given Settings
 * object. The address and secret pass through unchanged. The folder is kept as UTF-8 in the file
 * and as GBK in memory, and each direction converts it.
 */
#include "remote/daemon_settings.h"

#include "ground/text.h"
#include "platform/system/settings.h"
#include "remote/daemon_address.h"

namespace remote {

DaemonSettings load_daemon_settings(const platform::Settings& settings) {
    DaemonSettings daemon;
    daemon.address = settings.get(kRpcAddressSetting).value_or("");
    daemon.secret = settings.get(kRpcSecretSetting).value_or("");
    daemon.folder = utf8_to_ansi(settings.get(kRpcFolderSetting).value_or(""));
    return daemon;
}

bool save_daemon_settings(platform::Settings& settings, const DaemonSettings& daemon) {
    // Each set writes the whole file; all three are tried even when one fails.
    bool written = settings.set(kRpcAddressSetting, daemon.address);
    written = settings.set(kRpcSecretSetting, daemon.secret) && written;
    written = settings.set(kRpcFolderSetting, ansi_to_utf8(daemon.folder)) && written;
    return written;
}

DownloadTarget load_download_target(const platform::Settings& settings) {
    // Only the exact value "daemon" selects the daemon. A missing value, "local" or anything else
    // means this machine.
    return settings.get(kDownloadTargetSetting).value_or("") == "daemon" ? DownloadTarget::Daemon
                                                                          : DownloadTarget::ThisMachine;
}

bool save_download_target(platform::Settings& settings, DownloadTarget target) {
    return settings.set(kDownloadTargetSetting, target == DownloadTarget::Daemon ? "daemon" : "local");
}

// An address counts as configured only when it parses; a non-empty text that does not parse does
// not count.
bool daemon_configured(const DaemonSettings& daemon) { return parse_daemon_address(daemon.address).has_value(); }

}  // namespace remote
