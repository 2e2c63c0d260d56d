#include "cli/terminal_text.h"

#include <cstdio>

namespace {

// Characters a terminal acts on or that reorder what follows them.
bool unsafe(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||  // C0, DEL, C1 (0x9B starts a sequence too)
           c == 0x061C || c == 0x200E || c == 0x200F ||             // direction marks
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||  // embeddings, overrides, isolates
           c == 0x2028 || c == 0x2029;                              // line and paragraph separators
}

std::string escaped(char32_t c) {
    switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
    }
    char text[16];
    if (c < 0x80) {
        std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(c));
    } else {
        std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(c));
    }
    return text;
}

// The code point at `i` and its length; 0 length for a byte that starts no UTF-8 character.
char32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    length = 0;
    std::size_t extra;
    char32_t c;
    char32_t min;
    if (b < 0x80) {
        length = 1;
        return b;
    }
    if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { extra = 2; c = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { extra = 3; c = b & 0x07; min = 0x10000; }
    else return 0;
    if (i + extra >= s.size()) return 0;  // cut short at the end
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    length = extra + 1;
    return c;
}

}  // namespace

std::string terminal_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 0;
        const char32_t c = decode(utf8, i, length);
        if (length == 0) {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(utf8[i])));
            out += text;
            ++i;
            continue;
        }
        if (unsafe(c)) {
            out += escaped(c);
        } else {
            out.append(utf8, i, length);
        }
        i += length;
    }
    return out;
}
