/*
 * Decides whether a host names this machine without any name lookup. It checks loopback names, the
 * machine's own host name, loopback addresses and the addresses on its interfaces.
 * secret_sent_in_clear combines this with the address parser, flagging only a non-empty secret
 * that would go over plain http to another host.
 */
#include "remote/secret_exposure.h"

#include "remote/daemon_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace remote {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only literal addresses can match here; a name that is not a literal returns false.
bool is_interface_address(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    const bool is_v4 = inet_pton(AF_INET, host.c_str(), &v4) == 1;
    const bool is_v6 = !is_v4 && inet_pton(AF_INET6, host.c_str(), &v6) == 1;
    if (!is_v4 && !is_v6) return false;
    if (is_v4 && (ntohl(v4.s_addr) >> 24) == 127) return true;
    if (is_v6 && IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    ifaddrs* list = nullptr;
    // When the interface list cannot be read, the host is taken as another machine.
    if (getifaddrs(&list) != 0) return false;
    // The list is freed on every return from the loop.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(list, &freeifaddrs);
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // Some interface entries carry no address and are skipped.
        if (i->ifa_addr == nullptr) continue;
        if (is_v4 && i->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == v4.s_addr) {
            return true;
        }
        if (is_v6 && i->ifa_addr->sa_family == AF_INET6 &&
            std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, &v6, sizeof v6) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_this_machine(const std::string& host_text) {
    std::string host = lower(host_text);
    while (!host.empty() && host.back() == '.') host.pop_back();  // "localhost." is localhost
    if (host.empty()) return false;
    const std::string local = ".localhost";
    // The suffix test needs at least one character before ".localhost", so ".localhost" alone does
    // not match it.
    if (host == "localhost" || (host.size() > local.size() && host.ends_with(local))) return true;
    char name[256] = {};
    // The buffer starts zeroed and only size-1 bytes are offered, so the name stays NUL-terminated
    // even when it is cut. The comparison ignores case.
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' && host == lower(name)) return true;
    return is_interface_address(host);
}

bool secret_sent_in_clear(std::string_view address, std::string_view secret) {
    if (secret.empty()) return false;
    const auto parsed = parse_daemon_address(address);
    // An unparsable address gives false, as does https or a host on this machine.
    return parsed && !parsed->secure && !is_this_machine(parsed->host);
}

}  // namespace remote
