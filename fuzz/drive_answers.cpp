// The drive's two answers from outside: a listing page read by the reader the program
// uses (only JSON is accepted, never a partial list, every entry has a path and a size the
// reader can store) and a locating answer cut into addresses (each non-empty, trimmed, and
// lying inside the answer).

#include "fuzz/fuzz_check.h"
#include "fuzz/json_check.h"
#include "ground/gbk_text.h"
#include "ground/text.h"
#include "service/download_lines.h"
#include "service/drive_listing.h"
#include "service/listing_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const Text answer = fuzz::text_of(data, size);

    const ListingPage page = read_listing_page(answer);
    if (!page.ok) FUZZ_CHECK(page.entries.empty());
    if (!fuzz::JsonGrammar::valid(answer)) FUZZ_CHECK(!page.ok);
    for (const DriveEntry& entry : page.entries) {
        FUZZ_CHECK(!entry.path.empty() && entry.path.find('\0') == Text::npos);
        FUZZ_CHECK(entry.size >= 0);
        // What the window and the terminal do with the path next.
        FUZZ_CHECK(ansi_to_utf8(entry.path).find('\0') == Text::npos);
        (void)drive_name(entry.path);
        (void)entry_caption(entry.path, "/");
    }

    for (const Text& url : extract_download_urls(answer)) {
        FUZZ_CHECK(!url.empty() && gbk::trim_blanks(url) == url);
        FUZZ_CHECK(answer.find(url) != Text::npos);
    }
    return 0;
}
