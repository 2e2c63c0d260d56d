#pragma once
// Text helpers shared by the requests and the drive client: cutting a value out between
// two markers, percent-encoding, and the conversions between Text (GBK), UTF-8 and
// UTF-16LE. None of them fails: where nothing can be produced they give empty text.

#include "ground/gbk_text.h"

#include <cstddef>
#include <string_view>

// The text strictly between the first `left_marker` (searched from `start_position`,
// 1-based) and the next `right_marker` after it; empty when either is missing. "#引号"
// in a marker stands for a double quote.
Text text_between(std::string_view text, std::string_view left_marker, std::string_view right_marker,
                  std::ptrdiff_t start_position = 1, bool ignore_case = false);

// Every byte as "%XX" (upper-case hex), except - . 0-9 A-Z a-z when `keep_unreserved`;
// the bytes are the UTF-8 form of `text` when `as_utf8`.
Text url_encode(std::string_view text, bool keep_unreserved = false, bool as_utf8 = false);

// "%XX" back to the byte; "+" stays "+"; a "%" without two hex digits is copied as is.
// With `as_utf8` the decoded bytes are read as UTF-8 and given back as GBK.
Text url_decode(std::string_view text, bool as_utf8 = false);

// UTF-16LE bytes of `text` read in `code_page`, ending in a two-byte NUL.
Bytes text_to_wide(std::string_view text, unsigned code_page = 65001);

// NUL-terminated UTF-16LE bytes to text in `code_page` (0: the ANSI code page, GBK).
Text wide_to_text(const Bytes& wide, unsigned code_page = 0);

Text ansi_to_utf8(std::string_view text);
Text utf8_to_ansi(std::string_view text);

// The fixed code-page-936 pair of the WinHttp-style request: an empty text gives empty
// bytes with no terminator, and empty or unterminated bytes give empty text.
Bytes text_to_wide_936(std::string_view text);
Text wide_to_text_936(const Bytes& wide);
