// A browser's exported cookies.txt, as `tarrow-cli login --cookies` reads it: every line
// either gives a cookie with a name and a dotless domain whose fields hold no line break,
// or nothing; and whether it goes to the service's host is answered without a fault.

#include "fuzz/fuzz_check.h"
#include "platform/system/cookie_store.h"
#include "service/stored_sign_in.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::pieces(data, size, 2);
    const std::string host = host_of(parts[0]);
    std::istringstream in(parts[1]);
    for (std::string line; std::getline(in, line);) {
        platform::Cookie cookie;
        if (!platform::parse_netscape_cookie(line, cookie)) continue;
        FUZZ_CHECK(!cookie.name.empty() && !cookie.domain.empty() && cookie.domain[0] != '.');
        for (const std::string* field : {&cookie.domain, &cookie.path, &cookie.name, &cookie.value}) {
            FUZZ_CHECK(field->find('\n') == std::string::npos);
        }
        FUZZ_CHECK(cookie.value.empty() || cookie.value.back() != '\r');
        if (cookie_goes_to(host, cookie.domain)) FUZZ_CHECK(!host.empty());
    }
    return 0;
}
