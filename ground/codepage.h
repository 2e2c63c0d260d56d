#pragma once
// Code-page conversions between the program's code page (936), UTF-8 (65001) and UTF-16,
// shaped like the two converters of the original platform so the text helpers can follow
// them exactly: a source length of -1 means "up to and including the NUL terminator", and
// a destination capacity of 0 asks for the length the conversion needs. Code page 936
// here is GB18030: GBK's bytes for every GBK character (the euro sign stays 0x80), four
// bytes for the rest of Unicode, so a name from outside survives the trip through Text.
// Invalid input is never an error: undecodable bytes become U+FFFD, and the default
// character "?" stands in only for what has no code at all (an unpaired surrogate).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace codepage {

inline constexpr unsigned kCodePageAnsi = 0;  // the ANSI code page: 936 for this program
inline constexpr unsigned kCodePageGbk = 936;
inline constexpr unsigned kCodePageUtf8 = 65001;

// Converts `source_length` bytes (or, with -1, a NUL-terminated string including its
// terminator) to UTF-16 units. With `capacity` 0 returns the number of units needed;
// otherwise writes them and returns how many were written, or 0 when they do not fit
// or the code page is unknown.
int multi_byte_to_wide(unsigned code_page, const char* source, int source_length,
                       char16_t* destination, int capacity);

// The inverse: UTF-16 units (with -1, NUL-terminated, terminator included) to bytes.
int wide_to_multi_byte(unsigned code_page, const char16_t* source, int source_length,
                       char* destination, int capacity);

// Whole-buffer conversion between two code pages (stops at nothing: NULs are kept).
std::string transcode(std::string_view bytes, unsigned from_code_page, unsigned to_code_page);

// True for the names of the GB2312 family, in any letter case (gb2312, gbk, cp936, x-gbk,
// csgb2312): pages that declare one are decoded as code page 936, as the platform does.
bool is_gbk_family(std::string_view charset);

// Bytes in the named character set (as a page declares it: "utf-8", "big5", ...; any
// letter case) as GBK; nothing when the name is not one a page may sensibly declare
// (the UTF and Chinese families, Latin-1, the Windows code pages).
std::optional<std::string> decode_charset(std::string_view bytes, const std::string& charset);

}  // namespace codepage
