// A browser's exported cookies.txt, as `tarrow-cli login --cookies` reads it: every line
// either gives a cookie with a name and a dotless domain whose fields hold no control
// character, or nothing; and whether it goes to the service's host is answered without a fault.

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
        FUZZ_CHECK(cookie.expires >= 0);
        // Nothing that could break a Cookie header or a line of the store's own file.
        for (const std::string* field : {&cookie.domain, &cookie.path, &cookie.name, &cookie.value}) {
            for (const char ch : *field) {
                const auto byte = static_cast<unsigned char>(ch);
                FUZZ_CHECK(byte >= 0x20 && byte != 0x7f);
            }
        }
        if (cookie_goes_to(host, cookie.domain)) FUZZ_CHECK(!host.empty());
    }
    return 0;
}
