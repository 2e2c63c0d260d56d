// The drive's two answers from outside: a listing read into the document (its paths come
// out whole, nothing in it runs as script) and a locating answer cut into addresses (each
// non-empty, trimmed, and lying inside the answer).

#include "fuzz/fuzz_check.h"
#include "fuzz/json_check.h"
#include "ground/gbk_text.h"
#include "ground/text.h"
#include "script/json_object.h"
#include "service/download_lines.h"
#include "service/drive_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14) return 0;
    const Text answer = fuzz::text_of(data, size);

    JsonObject json;
    const std::vector<Text> paths = read_listing_paths(json, answer);
    if (!fuzz::JsonGrammar::valid(ansi_to_utf8(answer))) FUZZ_CHECK(json.to_text().empty() || json.to_text() == "null");
    for (const Text& path : paths) {
        FUZZ_CHECK(!path.empty());
        (void)entry_caption(path, "/");
        (void)entry_caption(path, "/a");
    }

    for (const Text& url : extract_download_urls(answer)) {
        FUZZ_CHECK(!url.empty() && gbk::trim_blanks(url) == url);
        FUZZ_CHECK(answer.find(url) != Text::npos);
    }
    return 0;
}
