// Splitting an address: whatever arrives, a host without a path in it, a port in range
// and a path that starts at a "/".

#include "fuzz/fuzz_check.h"
#include "ground/gbk_text.h"
#include "ground/text.h"
#include "ground/url_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text url = fuzz::text_of(data, size);
    const Text host = url_host(url);
    FUZZ_CHECK(gbk::find(host, "/") == 0);  // a "/" byte may be the second of a pair
    FUZZ_CHECK(gbk::to_lower_ascii(host) == host);
    FUZZ_CHECK(gbk::find(host, ":") == 0);
    const Text with_port = url_host(url, true);
    FUZZ_CHECK(with_port.rfind(host, 0) == 0);
    const int port = url_port(url);
    FUZZ_CHECK(port >= 0 && port <= 65535);
    const Text path = url_path(url);
    FUZZ_CHECK(!path.empty() && path[0] == '/');
    FUZZ_CHECK(path == "/" || url.find(path) != Text::npos);

    // Percent-encoding undoes itself, with or without the unreserved bytes kept.
    FUZZ_CHECK(url_decode(url_encode(url)) == url);
    FUZZ_CHECK(url_decode(url_encode(url, true)) == url);
    const Text encoded = url_encode(url, true, true);
    FUZZ_CHECK(encoded.find_first_not_of("%-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
               Text::npos);
    (void)url_decode(url, true);
    return 0;
}
