#pragma once
// Text is the program's own string: GB18030 bytes, never holding a NUL. Every GBK text is
// GB18030 with the same bytes (the two-byte characters are GBK's); the four-byte
// characters carry the rest of Unicode, so no name is lost. Bytes is a binary buffer. The
// helpers here are the search conventions every part of the program shares: 1-based byte
// positions, searches that step over a character as one unit (lead byte 0x81 to 0xFE with
// its follower, or a four-byte character: lead, 0x30-0x39, lead, 0x30-0x39; 0x80 is the
// single-byte euro sign and 0xFF stands alone), case folding of ASCII letters only, and
// blanks meaning the ASCII space and the full-width space A1 A1.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Text = std::string;
using Bytes = std::vector<std::uint8_t>;

namespace gbk {

// True when the byte starts a double-byte character.
constexpr bool is_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// True when the four bytes at `i` are one four-byte character.
bool is_four_byte_at(std::string_view text, std::size_t i);

// Byte length of the character that starts at `i` (1, 2 or 4, never past the end).
std::size_t char_length(std::string_view text, std::size_t i);

// 1-based position of `needle` in `text`, searching from the 1-based `from` (1 or less
// means the first byte) one character at a time; 0 when not found. A match begins and
// ends on character boundaries: a `from` inside a double-byte character starts the
// search at the next character. An empty needle is found at `from` when that lies
// inside a non-empty text.
std::size_t find(std::string_view text, std::string_view needle, std::ptrdiff_t from = 1,
                 bool ignore_case = false);

inline bool contains(std::string_view text, std::string_view needle, bool ignore_case = false) {
    return !needle.empty() && find(text, needle, 1, ignore_case) != 0;
}

// Every occurrence of `from` replaced by `to`, left to right, without rescanning the
// replacement.
Text replace_all(std::string_view text, std::string_view from, std::string_view to,
                 bool ignore_case = false);

// ASCII letters changed case; the bytes of double-byte characters stay as they are.
Text to_lower_ascii(std::string_view text);
Text to_upper_ascii(std::string_view text);

// True when the two texts are equal ignoring the case of ASCII letters.
bool equals_ignore_case(std::string_view a, std::string_view b);

// Removes blanks (ASCII space, full-width space A1 A1) at both ends.
Text trim_blanks(std::string_view text);

// Removes every blank, wherever it stands.
Text remove_blanks(std::string_view text);

// Splits at every occurrence of a non-empty separator; an empty text gives one empty piece.
std::vector<Text> split(std::string_view text, std::string_view separator);

// The bytes up to, not including, the first NUL: how a buffer becomes Text.
Text text_from_bytes(const Bytes& bytes);
Bytes bytes_from_text(std::string_view text);

}  // namespace gbk
