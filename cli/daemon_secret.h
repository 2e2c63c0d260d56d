#pragma once
// The aria2 daemon's secret for `get --rpc`, from the first of: --secret-file FILE,
// --secret, TARROW_RPC_SECRET, the settings the windows keep. Warns on standard error
// where others can read it: on the command line (ps), in a file other users may read,
// on its way over plain http to another machine.

#include <optional>
#include <string>

struct GetOptions;

// Nothing when the secret file cannot be read; `error` says why.
[[nodiscard]] std::optional<std::string> daemon_secret(const GetOptions& options, std::string& error);
