// The GBK search rules and the text helpers built on them: matches start and end on
// character boundaries, and splitting, replacing and case changes undo as they should.

#include "fuzz/fuzz_check.h"
#include "ground/gbk_text.h"
#include "ground/text.h"

namespace {

// Walks from byte 0 one GBK character at a time, so `at` counts as a boundary only if some step
// lands on it exactly; with a two-byte character at 0, offset 1 is not one, because i jumps from 0
// to 2.
bool on_boundary(std::string_view text, std::size_t at) {
    std::size_t i = 0;
    while (i < at) i += gbk::char_length(text, i);
    return i == at;
}

// Puts the separator only between parts, so joining what split returned must rebuild the original
// text.
Text join(const std::vector<Text>& parts, std::string_view separator) {
    Text out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::pieces(data, size, 3);
    const Text& text = parts[0];
    const Text& needle = parts[1];
    const Text& other = parts[2];
    // The start position comes from the needle's first byte: 'B' (66) gives 66 % 8 = 2, and an
    // empty needle gives 1.
    const std::ptrdiff_t from = needle.empty() ? 1 : static_cast<unsigned char>(needle[0]) % 8;

    for (const bool ignore_case : {false, true}) {
        const std::size_t at = gbk::find(text, needle, from, ignore_case);
        // A result of 0 means no match; otherwise at - 1 is the byte offset, so the match must fit
        // inside the text, start and end on character boundaries and equal the needle.
        if (at != 0) {
            FUZZ_CHECK(at - 1 + needle.size() <= text.size());
            FUZZ_CHECK(on_boundary(text, at - 1));
            FUZZ_CHECK(on_boundary(text, at - 1 + needle.size()));
            const Text found = text.substr(at - 1, needle.size());
            FUZZ_CHECK(ignore_case ? gbk::equals_ignore_case(found, needle) : found == needle);
        }
    }
    if (!needle.empty()) {
        // Splitting and joining with the same needle gives the text back, so split loses no bytes
        // and keeps empty pieces.
        FUZZ_CHECK(join(gbk::split(text, needle), needle) == text);
        FUZZ_CHECK(gbk::replace_all(text, needle, needle) == text);
        const Text replaced = gbk::replace_all(text, needle, other, true);
        (void)gbk::find(replaced, other);
    }
    // Only ASCII letters change case, so lowering after raising matches lowering alone.
    FUZZ_CHECK(gbk::to_lower_ascii(gbk::to_upper_ascii(text)) == gbk::to_lower_ascii(text));
    FUZZ_CHECK(gbk::equals_ignore_case(gbk::to_upper_ascii(text), text));
    const Text trimmed = gbk::trim_blanks(text);
    FUZZ_CHECK(trimmed.size() <= text.size() && text.find(trimmed) != Text::npos);
    FUZZ_CHECK(gbk::trim_blanks(trimmed) == trimmed);
    FUZZ_CHECK(gbk::remove_blanks(gbk::remove_blanks(text)) == gbk::remove_blanks(text));

    // Whatever text_between returns, found or empty, is still a piece of the text.
    const Text between = text_between(text, needle, other, from, true);
    FUZZ_CHECK(text.find(between) != Text::npos);
    const Bytes bytes(data, data + size);
    // Reading raw bytes stops at the first NUL, just as a received buffer becomes Text.
    FUZZ_CHECK(gbk::text_from_bytes(bytes) == fuzz::text_of(data, size));
    return 0;
}
