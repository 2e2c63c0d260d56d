/*
 * Builds the text helpers on the codepage converters. Every UTF-16 conversion goes through
 * to_wide_terminated and from_wide_terminated, which copy the platform call made with length -1:
 * they ask for the size first, then convert into a buffer of exactly that size. ansi_to_utf8 and
 * utf8_to_ansi chain the two, so such text travels as terminated UTF-16LE bytes in between.
 * text_between and the URL coders work on bytes, using gbk::find and the hex table.
 */
#include "ground/text.h"

#include "ground/codepage.h"

#include <string>

namespace {

constexpr std::string_view kQuoteWord = "#\xD2\xFD\xBA\xC5";  // "#引号" in GBK
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Accepts hex digits in either case and returns -1 for anything else, which url_decode uses to
// leave a bad escape as it is.
int hex_value(char c) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (int i = 0; i < 16; ++i) {
        if (kHexDigits[i] == upper) return i;
    }
    return -1;
}

// Converts a NUL-terminated copy of `text`, the terminator included, as the platform
// converter is called with a length of -1; the length is asked for first.
Bytes to_wide_terminated(std::string_view text, unsigned code_page) {
    // Cut at the first NUL so that the terminator the converter counts is the one c_str adds.
    const std::string source(text.substr(0, text.find('\0')));
    const int units = codepage::multi_byte_to_wide(code_page, source.c_str(), -1, nullptr, 0);
    if (units <= 0) return {};
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    // If the second call writes a different count than the first call asked for, the result is
    // empty.
    if (codepage::multi_byte_to_wide(code_page, source.c_str(), -1, wide.data(), units) != units) return {};
    Bytes bytes(wide.size() * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Low byte first: the result is UTF-16LE, and it includes the converted terminator.
        bytes[2 * i] = static_cast<std::uint8_t>(wide[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(wide[i] >> 8);
    }
    return bytes;
}

// Reads UTF-16LE bytes up to the first NUL unit; an unterminated buffer gives nothing,
// as the platform converter given a length of -1 would never find the end.
Text from_wide_terminated(const Bytes& wide, unsigned code_page) {
    std::u16string units;
    bool terminated = false;
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        // A trailing odd byte is ignored by the loop bound.
        const auto unit = static_cast<char16_t>(wide[i] | (wide[i + 1] << 8));
        if (unit == 0) {
            terminated = true;
            break;
        }
        units.push_back(unit);
    }
    if (!terminated) return {};
    units.push_back(u'\0');
    const int size = codepage::wide_to_multi_byte(code_page, units.c_str(), -1, nullptr, 0);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    if (codepage::wide_to_multi_byte(code_page, units.c_str(), -1, out.data(), size) != size) return {};
    return out.substr(0, out.find('\0'));
}

}  // namespace

Text text_between(std::string_view text, std::string_view left_marker, std::string_view right_marker,
                  std::ptrdiff_t start_position, bool ignore_case) {
    // The quote word is replaced before searching, so the marker lengths used below are the
    // replaced ones.
    const Text left = gbk::replace_all(left_marker, kQuoteWord, "\"");
    const Text right = gbk::replace_all(right_marker, kQuoteWord, "\"");
    std::size_t p = gbk::find(text, left, start_position, ignore_case);
    if (p == 0) return {};
    // `p` becomes the 1-based position just past the left marker. An empty left marker is found at
    // the start position, so the cut begins there.
    p += left.size();
    if (right.empty()) return {};
    const std::size_t q = gbk::find(text, right, static_cast<std::ptrdiff_t>(p), ignore_case);
    if (q == 0) return {};
    // Example: "a[xy]b" with "[" and "]" gives p 3 and q 5, and substr(2, 2) is "xy".
    return Text(text.substr(p - 1, q - p));
}

Text url_encode(std::string_view text, bool keep_unreserved, bool as_utf8) {
    if (text.empty()) return {};
    const Text bytes = as_utf8 ? ansi_to_utf8(text) : Text(text);
    Text out;
    // Every byte can grow to three as "%XX".
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool unreserved = b == '-' || b == '.' || (b >= '0' && b <= '9') ||
                                (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        if (keep_unreserved && unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 0x0F]);
        }
    }
    return out;
}

Text url_decode(std::string_view text, bool as_utf8) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // `i + 2 < size` requires both hex digits to exist.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            const int value = hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]);
            if (value != 0) out.push_back(static_cast<char>(value));  // Text holds no NUL
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    // UTF-8 is read only after every escape is resolved, so a character split across several %XX
    // escapes is rebuilt.
    return as_utf8 ? utf8_to_ansi(out) : out;
}

Bytes text_to_wide(std::string_view text, unsigned code_page) { return to_wide_terminated(text, code_page); }

Text wide_to_text(const Bytes& wide, unsigned code_page) { return from_wide_terminated(wide, code_page); }

Text ansi_to_utf8(std::string_view text) {
    return wide_to_text(text_to_wide(text, codepage::kCodePageGbk), codepage::kCodePageUtf8);
}

Text utf8_to_ansi(std::string_view text) {
    return wide_to_text(text_to_wide(text, codepage::kCodePageUtf8), codepage::kCodePageGbk);
}

Bytes text_to_wide_936(std::string_view text) {
    // Differs from text_to_wide, which still converts the terminator of an empty text.
    if (text.empty()) return {};
    return to_wide_terminated(text, codepage::kCodePageGbk);
}

Text wide_to_text_936(const Bytes& wide) { return from_wide_terminated(wide, codepage::kCodePageGbk); }
