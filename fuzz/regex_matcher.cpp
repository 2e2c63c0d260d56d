// The regular-expression matcher: a pattern and a subject from outside. Every match lies
// inside the subject and is the text at its position; groups likewise; replacing goes
// through; nothing takes long (PCRE2's own limits hold a pathological pattern back).

#include "fuzz/fuzz_check.h"
#include "script/regex_matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const auto parts = fuzz::pieces(data, size, 3);
    const Text& pattern = parts[0];
    const Text& subject = parts[1];
    const Text& replacement = parts[2];
    if (subject.find('\0') != Text::npos || replacement.find('\0') != Text::npos) return 0;
    const unsigned char flags = pattern.empty() ? 0 : static_cast<unsigned char>(pattern.back());

    RegexMatcher matcher;
    if (!matcher.create(pattern, subject, flags & 1, flags & 2, flags & 4, flags & 8)) return 0;
    const int count = matcher.match_count();
    FUZZ_CHECK(count >= 0);
    for (int i = 1; i <= count && i <= 64; ++i) {
        std::size_t position = 0;
        const Text match = matcher.match_text(i, &position);
        FUZZ_CHECK(position <= subject.size() && match.size() <= subject.size() - position);
        FUZZ_CHECK(subject.compare(position, match.size(), match) == 0);
        for (int g = 1; g <= matcher.sub_match_count() && g <= 16; ++g) {
            std::size_t at = 0;
            const Text group = matcher.sub_match(i, g, &at);
            if (group.empty()) continue;
            FUZZ_CHECK(at <= subject.size() && group.size() <= subject.size() - at);
            FUZZ_CHECK(subject.compare(at, group.size(), group) == 0);
        }
    }
    (void)matcher.match_text(count + 1);
    (void)matcher.sub_match(0, 0);
    (void)matcher.replace(replacement);
    (void)matcher.get_pattern();
    RegexMatcher copy(matcher);
    (void)copy.replace();
    return 0;
}
