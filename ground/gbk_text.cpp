/*
 * Implements the shared GB18030 text rules by always stepping from a character boundary with
 * char_length, so a trail byte is never read as a character of its own. find turns a 1-based start
 * into a boundary by walking from byte 0, then hands over to find_from_boundary, which tries
 * matches_at at each character start. replace_all and split call find_from_boundary directly and
 * carry its 1-based result from one step to the next. Case mapping and blank handling act only on
 * characters one byte long, so lead and trail bytes pass through unchanged.
 */
#include "ground/gbk_text.h"

#include <algorithm>

namespace gbk {
namespace {

constexpr unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Compares `needle` with `text` at byte `at`, folding only single-byte ASCII letters.
bool matches_at(std::string_view text, std::size_t at, std::string_view needle, bool ignore_case) {
    // Callers pass `at` no greater than the text's size, so the subtraction cannot wrap; a needle
    // longer than what remains never matches.
    if (needle.size() > text.size() - at) return false;
    for (std::size_t j = 0; j < needle.size();) {
        const auto n = static_cast<unsigned char>(needle[j]);
        const auto t = static_cast<unsigned char>(text[at + j]);
        // A lead byte that is the needle's last byte gets length 1 from char_length and is still
        // compared exactly, unfolded.
        if (is_lead_byte(n)) {
            // A character of two or four bytes compares exactly: no byte of it is a letter.
            const std::size_t length = char_length(needle, j);
            if (needle.substr(j, length) != text.substr(at + j, length)) return false;
            j += length;
        } else {
            if (ignore_case ? fold(n) != fold(t) : n != t) return false;
            ++j;
        }
    }
    // The match must not end inside a double-byte character of the text.
    std::size_t end = at + needle.size();
    // Example: text "a\xB0\xA1" with needle "a\xB0" matches byte for byte, but the walk goes 0, 1,
    // 3 and misses end 2, so the match is refused.
    std::size_t i = at;
    while (i < end) i += char_length(text, i);
    return i == end;
}

// Applies `map` only where char_length is 1: ASCII, 0x80, 0xFF and a lead byte standing last,
// which no ASCII mapping changes.
template <typename Map>
Text map_single_bytes(std::string_view text, Map map) {
    Text out(text);
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t len = char_length(out, i);
        if (len == 1) out[i] = static_cast<char>(map(static_cast<unsigned char>(out[i])));
        i += len;
    }
    return out;
}

// `i` must lie inside the text; the full-width space counts only when both bytes are present, and
// callers test only character starts.
bool is_blank_at(std::string_view text, std::size_t i) {
    if (text[i] == ' ') return true;
    return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xA1 &&
           static_cast<unsigned char>(text[i + 1]) == 0xA1;
}

}  // namespace

bool is_four_byte_at(std::string_view text, std::size_t i) {
    auto digit = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
    // All four bytes must exist, which is why `i + 3` is checked before any byte is read.
    return i + 3 < text.size() && is_lead_byte(static_cast<unsigned char>(text[i])) && digit(i + 1) &&
           is_lead_byte(static_cast<unsigned char>(text[i + 2])) && digit(i + 3);
}

std::size_t char_length(std::string_view text, std::size_t i) {
    // Example: "\x81\x30\x81\x30" gives 4 and "\xB0\xA1" gives 2; a lead byte as the last byte
    // gives 1, so a length never runs past the end.
    if (i + 1 >= text.size() || !is_lead_byte(static_cast<unsigned char>(text[i]))) return 1;
    return is_four_byte_at(text, i) ? 4 : 2;
}

namespace {

// find() from a 0-based index already known to be a character boundary.
std::size_t find_from_boundary(std::string_view text, std::string_view needle, std::size_t i, bool ignore_case) {
    // A start at or past the end finds nothing, so an empty text never finds even an empty needle.
    if (i >= text.size()) return 0;
    if (needle.empty()) return i + 1;
    for (; i < text.size(); i += char_length(text, i)) {
        if (matches_at(text, i, needle, ignore_case)) return i + 1;
    }
    return 0;
}

}  // namespace

std::size_t find(std::string_view text, std::string_view needle, std::ptrdiff_t from, bool ignore_case) {
    // Turns the 1-based `from` into a 0-based index; for example, 5 becomes 4 and anything up to 1
    // becomes 0.
    const std::size_t wanted = from <= 1 ? 0 : static_cast<std::size_t>(from - 1);
    if (wanted >= text.size()) return 0;
    // Only a walk from the first byte tells where the characters begin: a trail byte can
    // look like any other byte.
    std::size_t i = 0;
    while (i < wanted) i += char_length(text, i);
    // If index 4 falls inside a character that began at 3, the walk stops at 5, so the search
    // starts at the next character.
    return find_from_boundary(text, needle, i, ignore_case);
}

Text replace_all(std::string_view text, std::string_view from, std::string_view to, bool ignore_case) {
    if (from.empty()) return Text(text);
    Text out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // `pos` is 1-based, so `pos - 1` is the 0-based index to resume from; starting at 1 makes the
    // first search begin at byte 0.
    std::size_t pos = 1;
    while ((pos = find_from_boundary(text, from, pos - 1, ignore_case)) != 0) {
        out.append(text.substr(copied, pos - 1 - copied));
        out.append(to);
        // Example: "aXaX" with "X" to "YY": the matches are found at 2 and then 4, giving
        // "aYYaYY". The resume point is the end of the match, so the inserted "YY" is never
        // searched.
        copied = pos - 1 + from.size();
        pos = copied + 1;
    }
    out.append(text.substr(copied));
    return out;
}

Text to_lower_ascii(std::string_view text) { return map_single_bytes(text, fold); }

Text to_upper_ascii(std::string_view text) {
    return map_single_bytes(text, [](unsigned char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    });
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    // Case mapping keeps the length, so unequal sizes can be rejected before the copies are made.
    return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

Text trim_blanks(std::string_view text) {
    // `first` stays at text.size() as the "nothing kept" mark. Example: "  ab\xA1\xA1" gives first
    // 2 and last_end 4, so the result is "ab".
    std::size_t first = text.size();
    std::size_t last_end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = char_length(text, i);
        if (!is_blank_at(text, i)) {
            if (first == text.size()) first = i;
            last_end = i + len;
        }
        i += len;
    }
    if (first == text.size()) return {};
    return Text(text.substr(first, last_end - first));
}

Text remove_blanks(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = char_length(text, i);
        if (!is_blank_at(text, i)) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::vector<Text> split(std::string_view text, std::string_view separator) {
    std::vector<Text> pieces;
    std::size_t start = 0;
    std::size_t pos;
    // An empty separator skips the loop, so the whole text comes back as one piece.
    while (!separator.empty() && (pos = find_from_boundary(text, separator, start, false)) != 0) {
        pieces.emplace_back(text.substr(start, pos - 1 - start));
        start = pos - 1 + separator.size();
    }
    // Example: "a;b;" split at ";" gives "a", "b" and a final empty piece.
    pieces.emplace_back(text.substr(std::min(start, text.size())));
    return pieces;
}

Text text_from_bytes(const Bytes& bytes) {
    // A buffer with no NUL becomes Text in full.
    const auto nul = std::find(bytes.begin(), bytes.end(), 0);
    return Text(bytes.begin(), nul);
}

Bytes bytes_from_text(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace gbk
