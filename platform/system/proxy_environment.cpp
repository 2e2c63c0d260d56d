/*
 * Looks up proxy variables in the environment. An empty variable counts as unset, so a lower-case
 * http_proxy set to "" still lets HTTP_PROXY through.
 */
#include "platform/system/proxy_environment.h"

#include <cstdlib>

namespace platform::net {
namespace {

std::string variable(const std::string& lower) {
    if (const char* v = std::getenv(lower.c_str()); v != nullptr && *v != '\0') return v;
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (const char* v = std::getenv(upper.c_str()); v != nullptr && *v != '\0') return v;
    return {};
}

}  // namespace

EnvironmentProxy environment_proxy(std::string_view scheme) {
    EnvironmentProxy out;
    // Any scheme but "https", an empty one included, reads http_proxy.
    out.proxy = variable(scheme == "https" ? "https_proxy" : "http_proxy");
    if (out.proxy.empty()) out.proxy = variable("all_proxy");
    out.no_proxy = variable("no_proxy");
    return out;
}

}  // namespace platform::net
