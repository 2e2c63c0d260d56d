/*
 * Picks the daemon's secret from the first source that gives one and prints warnings to standard
 * error without stopping. Only an unreadable secret file yields no value; every other path returns
 * a string, which may be empty when it comes from the settings. The clear-text check runs on the
 * chosen secret whatever its source.
 */
#include "cli/daemon_secret.h"

#include "cli/commands.h"
#include "cli/messages.h"
#include "platform/system/settings.h"
#include "remote/daemon_settings.h"
#include "remote/secret_exposure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::optional<std::string> read_secret_file(const std::string& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // errno still holds the cause of the failed open.
        error = _("cannot read the secret file ") + file + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string line;
    // Only the first line is used; an empty file gives an empty secret.
    std::getline(in, line);
    // Drops a carriage return, so a file saved with CRLF line endings gives the same secret.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    struct stat st {};
    // 0077 selects the group and other permission bits: mode 0640 warns, 0600 does not. The secret
    // is returned either way.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) {
        std::fprintf(stderr, _("tarrow-cli: warning: other users can read %s: chmod 600 it\n"), file.c_str());
    }
    return line;
}

}  // namespace

std::optional<std::string> daemon_secret(const GetOptions& options, std::string& error) {
    std::string secret;
    if (options.secret_file) {
        const std::optional<std::string> read = read_secret_file(*options.secret_file, error);
        if (!read) return std::nullopt;
        secret = *read;
    } else if (options.secret) {
        std::fprintf(stderr, "%s",
                     _("tarrow-cli: warning: a secret on the command line can be read by every user of this machine "
                       "(ps): use --secret-file FILE or TARROW_RPC_SECRET\n"));
        secret = *options.secret;
    } else if (const char* env = std::getenv("TARROW_RPC_SECRET"); env != nullptr && *env != '\0') {
        secret = env;
    } else {
        secret = remote::load_daemon_settings(platform::Settings()).secret;
    }
    if (remote::secret_sent_in_clear(options.rpc, secret)) {
        std::fprintf(stderr, "%s",
                     _("tarrow-cli: warning: the secret goes unencrypted over http to another machine, readable on "
                       "the network between: use https:// if the daemon offers it\n"));
    }
    return secret;
}
