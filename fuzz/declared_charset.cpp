// A page decoded in the character set it declares, found the way web_request finds it
// (the first <meta ... charset=...> in its first 1024 bytes), and in a few sets a page may
// name that iconv reads statefully or in several bytes. Only a crash or an over-read fails.

#include "fuzz/fuzz_check.h"
#include "ground/codepage.h"
#include "script/regex_matcher.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const Text text = fuzz::text_of(data, size);

    RegexMatcher matcher;
    if (matcher.create("<meta.+?charset=[^\\w]?([-\\w]+)", text.substr(0, 1024))) {
        const Text charset = matcher.sub_match(1, 1);
        if (!charset.empty()) (void)codepage::decode_charset(page, charset);
    }
    for (const char* charset : {"utf-8", "utf-16", "big5", "gb18030", "iso-8859-1", "windows-1252", "iso-2022-cn-ext",
                                "iso-2022-jp", "utf-7"}) {
        (void)codepage::decode_charset(page, charset);
    }
    return 0;
}
