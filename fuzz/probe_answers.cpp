// What the engine's probe reads from a server: the head of an answer (and whether its body
// is the whole file), and the address its Location names. Whatever comes, what is kept holds no byte that could end a line (these
// values go into one-value-a-line files and into the next request), and a followed
// address is http or https with a host and a target a request line can carry.

#include "engine/answer_head.h"
#include "engine/web_address.h"
#include "fuzz/fuzz_check.h"

namespace {

bool clean(const std::string& value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

void check_address(const xldl::WebAddress& address) {
    FUZZ_CHECK(!address.host.empty() && address.port != 0);
    FUZZ_CHECK(!address.target.empty() && address.target.front() == '/');
    for (const char ch : address.target + address.host + address.userinfo) {
        const auto c = static_cast<unsigned char>(ch);
        FUZZ_CHECK(c > 0x20 && c < 0x7F);
    }
    const std::string host = xldl::host_field(address);
    FUZZ_CHECK(host.find_first_of("/?#@ ") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t length = xldl::head_length(bytes);
    FUZZ_CHECK(length == std::string_view::npos || (length >= 2 && length <= size));
    const auto head = xldl::parse_answer_head(bytes.substr(0, length == std::string_view::npos ? size : length));
    if (head) {
        FUZZ_CHECK(head->status >= 0 && head->status <= 999);
        FUZZ_CHECK(clean(head->etag) && clean(head->last_modified) && clean(head->location));
        FUZZ_CHECK(xldl::offered_length(*head) >= -1);
        // A body taken as the whole file is the whole length the answer tells, no other.
        const std::int64_t whole = xldl::whole_file_body(*head);
        FUZZ_CHECK(whole == -1 || whole == xldl::offered_length(*head));
        static const auto base = xldl::parse_web_address("https://drive.example.com:8443/dir/file.bin?x=1");
        FUZZ_CHECK(base);
        if (const auto next = xldl::follow_location(*base, head->location)) check_address(*next);
    }
    if (const auto address = xldl::parse_web_address(fuzz::text_of(data, size))) check_address(*address);
    if (const auto next = xldl::follow_location(xldl::WebAddress{false, "h", 80, "/a/b", ""}, fuzz::text_of(data, size))) {
        check_address(*next);
    }
    return 0;
}
