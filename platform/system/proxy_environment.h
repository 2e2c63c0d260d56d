#pragma once
// The proxy the environment names for a request, the way Linux programs read it:
// http_proxy / https_proxy by the request's scheme, all_proxy otherwise, no_proxy for the
// hosts that go direct; each in lower case first, then upper case.

#include <string>
#include <string_view>

namespace platform::net {

struct EnvironmentProxy {
    std::string proxy;     // "" when the environment names none: direct
    std::string no_proxy;  // the no_proxy list as given ("" when none)
};

EnvironmentProxy environment_proxy(std::string_view scheme);

}  // namespace platform::net
