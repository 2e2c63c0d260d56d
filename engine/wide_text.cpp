/*
 * Converts text between fixed-size UTF-16LE record fields and UTF-8 strings. Reading walks the
 * field one 16-bit unit at a time, joins a high surrogate with the low surrogate after it into one
 * code point, and encodes each code point with append_utf8. Writing first decodes the UTF-8 into
 * code points with code_points. It then stores them as UTF-16LE units, splitting those above
 * U+FFFF into surrogate pairs, and always leaves room for a zero unit.
 */
#include "engine/wide_text.h"

#include <cstring>
#include <vector>

namespace xldl {
namespace {

// Encodes one code point as 1 to 4 bytes chosen by its range, e.g. U+00E9 gives 0xC3 0xA9. Its
// callers here never pass a surrogate, and a joined pair is at most 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-8 to code points; a broken sequence gives U+FFFD for its first byte.
std::vector<char32_t> code_points(const std::string& s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The count of continuation bytes the lead byte announces, or -1 for a stray continuation
        // byte or a lead byte of 0xF8 and above.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // The whole sequence must lie inside the string; for a one-byte character the added 1
        // makes the test always hold, since i < size.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < s.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            ok = (t & 0xC0) == 0x80;
            cp = (cp << 6) | (t & 0x3F);
        }
        // On any failure only the lead byte is consumed, so the next byte is tried as a new lead.
        // A trailing "\xE2\x82" thus gives two U+FFFD: the first for the cut sequence, the second
        // for the stray 0x82.
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
        } else {
            out.push_back(cp);
            i += static_cast<std::size_t>(extra) + 1;
        }
    }
    return out;
}

}  // namespace

std::string utf8_from_field(const std::uint8_t* field, std::size_t bytes) {
    std::string out;
    // An odd last byte of the field is never read.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        char32_t unit = static_cast<char32_t>(field[i] | (field[i + 1] << 8));
        if (unit == 0) break;
        // A high surrogate is paired only when a whole further unit lies inside the field;
        // otherwise it falls through to U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes) {
            const char32_t low = static_cast<char32_t>(field[i + 2] | (field[i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Together with the loop's own step this skips both units of the pair.
                i += 2;
                continue;
            }
        }
        append_utf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
    return out;
}

void utf8_to_field(const std::string& utf8, std::uint8_t* field, std::size_t bytes) {
    // Clearing first makes the zero unit, any unused tail and an odd last byte zero.
    std::memset(field, 0, bytes);
    const std::size_t units = bytes / 2;
    std::size_t at = 0;
    auto put = [&](char32_t unit) {
        field[2 * at] = static_cast<std::uint8_t>(unit & 0xFF);
        field[2 * at + 1] = static_cast<std::uint8_t>(unit >> 8);
        ++at;
    };
    for (const char32_t cp : code_points(utf8)) {
        const std::size_t need = cp >= 0x10000 ? 2 : 1;
        // E.g. bytes 8 gives 4 units and at most 3 of text; a pair arriving at unit 2 would need 2
        // + 2 + 1 = 5, so the text stops there rather than splitting the pair. A field under 2
        // bytes takes no text at all.
        if (at + need + 1 > units) break;  // keep room for the zero unit
        if (need == 2) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
}

}  // namespace xldl
