#pragma once
// Where the daemon's secret can be read by others: on a plain-http connection to another
// machine (anyone on the network between), and on a command line (every local user, ps).

#include <string>
#include <string_view>

namespace remote {

// Whether `host` (a name or an address, IPv6 without brackets) is this machine: a loopback
// name or address, this machine's own name, or an address of one of its interfaces.
// Never asks a name server.
bool is_this_machine(const std::string& host);

// Whether a non-empty secret would travel unencrypted to another machine: the address is
// plain http and its host is not this machine.
bool secret_sent_in_clear(std::string_view address, std::string_view secret);

}  // namespace remote
