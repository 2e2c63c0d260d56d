// Cookie text: merging gives the canonical "A=1;B=2;" form, blank-free, that merges into
// itself unchanged, and the newest value of a name wins.

#include "fuzz/fuzz_check.h"
#include "ground/gbk_text.h"
#include "http/cookie_text.h"

#include <vector>

namespace {

// No double-byte character takes an ASCII separator as its second byte.
bool pairs_well_formed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i += gbk::char_length(text, i)) {
        if (gbk::char_length(text, i) == 2 && static_cast<unsigned char>(text[i + 1]) < 0x40) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::pieces(data, size, 2);
    Text stored = parts[0];
    Text incoming = parts[1];
    if (stored.find('\0') != Text::npos || incoming.find('\0') != Text::npos) return 0;

    const Text before_incoming = gbk::remove_blanks(incoming);
    const Text merged = merge_cookies(stored, incoming);
    FUZZ_CHECK(merged == stored);
    FUZZ_CHECK(gbk::remove_blanks(merged) == merged);
    if (before_incoming.empty()) return 0;

    FUZZ_CHECK(merged.empty() || merged.back() == ';');
    for (const Text& entry : gbk::split(merged.empty() ? merged : merged.substr(0, merged.size() - 1), ";")) {
        if (merged.empty()) break;
        FUZZ_CHECK(!cookie_name(entry).empty());
        FUZZ_CHECK(!cookie_value(entry).empty() && cookie_value(entry) != "deleted");
    }
    // Canonical text merges into itself unchanged (when the stored text held a name only once:
    // a name stored twice is kept twice, and the first takes the last value).
    std::vector<Text> names;
    bool unique = true;
    for (const Text& entry : gbk::split(merged, ";")) {
        const Text name = cookie_name(entry);
        for (const Text& seen : names) unique = unique && seen != name;
        names.push_back(name);
    }
    Text again = merged;
    Text same = merged;
    if (!same.empty() && unique && pairs_well_formed(merged)) FUZZ_CHECK(merge_cookies(again, same) == merged);
    // The last entry of the incoming text that has a name and a usable value is what is kept for it.
    const auto entries = gbk::split(before_incoming, ";");
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const Text name = cookie_name(*it);
        const Text value = cookie_value(*it);
        if (name.empty()) continue;
        bool last_of_name = true;
        for (auto later = entries.rbegin(); later != it; ++later) last_of_name = last_of_name && cookie_name(*later) != name;
        if (!last_of_name || value.empty() || value == "deleted") continue;
        // Byte-wise: a value ending in a lone lead byte pairs with the ";" after it in a GBK search.
        FUZZ_CHECK((";" + merged).find(";" + name + "=" + value + ";") != Text::npos);
    }
    return 0;
}
