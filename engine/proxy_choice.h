#pragma once
// The proxy a request goes through, from the environment as Linux programs read it:
// http_proxy for http addresses, https_proxy for https ones, all_proxy for either when
// those are unset, and no_proxy for hosts reached directly; each in lower or upper case
// (lower case first). Only plain http proxies are used ("[http://][user:password@]host[:port]");
// a proxy of another scheme (socks, https) is not, and the request goes direct.

#include "engine/web_address.h"

#include <optional>
#include <string>

namespace xldl {

struct ProxyEnvironment {
    std::string http;      // as written in the environment, empty when none
    std::string https;
    std::string no_proxy;
};

// Read at every call: tests and programs may change the environment between tasks. A proxy
// of a scheme not spoken here is left out, as is everything when no_proxy is "*".
[[nodiscard]] ProxyEnvironment proxy_environment();

// Whether `host` is one that no_proxy names: "*", the host itself, or a domain it lies in
// (".example.com" and "example.com" both name "a.example.com"); ports in entries are ignored.
[[nodiscard]] bool bypasses_proxy(const std::string& no_proxy, const std::string& host);

// no_proxy as aria2's no-proxy option reads it, naming the same hosts as bypasses_proxy:
// ports dropped, and every name also as a domain (".example.com").
[[nodiscard]] std::string no_proxy_for_aria2(const std::string& no_proxy);

// The proxy for `target`, or nothing for a direct connection.
[[nodiscard]] std::optional<WebAddress> proxy_for(const WebAddress& target, const ProxyEnvironment& environment);

}  // namespace xldl
