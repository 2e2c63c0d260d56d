/*
 * Builds a JSON string literal from UTF-8 text. valid_sequence measures each character, and each
 * byte that does not start a valid sequence is replaced by U+FFFD on its own. Valid characters are
 * escaped when needed and otherwise copied whole.
 */
#include "cli/json_line.h"

#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at `i`, 0 when it is not one.
std::size_t valid_sequence(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length; 0xC0, 0xC1 and 0xF5 and above never start a valid sequence.
    std::size_t n = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    }
    const auto b1 = static_cast<unsigned char>(n > 1 ? s[i + 1] : 0);
    // Range checks on the second byte that the lead byte alone cannot make.
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F)) {
        return 0;  // over-long forms, surrogates and code points past U+10FFFF
    }
    return n;
}

}  // namespace

std::string json_string(const std::string& utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        const std::size_t n = valid_sequence(utf8, i);
        if (n == 0) {
            // Only one byte is consumed, so the next byte is checked afresh: "\xC3(" gives U+FFFD
            // then "(".
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out.append(utf8, i, n);
        }
        i += n;
    }
    return out + "\"";
}
