/*
 * Checks the code-page converters between multi-byte text and UTF-16, the transcode helper that
 * goes between two code pages, and charset-name decoding. The helpers call each converter twice:
 * first with no buffer to learn the needed length, then with a buffer of exactly that length. The
 * second call is expected to fill the buffer completely.
 */
#include "ground/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// If the length query gives 0, the output string is empty and the second call is expected to
// return 0 as well.
std::u16string to_wide(unsigned cp, const std::string& bytes) {
    const int n = codepage::multi_byte_to_wide(cp, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    EXPECT_EQ(codepage::multi_byte_to_wide(cp, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    return out;
}

std::string to_bytes(unsigned cp, const std::u16string& wide) {
    const int n = codepage::wide_to_multi_byte(cp, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    std::string out(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(codepage::wide_to_multi_byte(cp, wide.data(), static_cast<int>(wide.size()), out.data(), n), n);
    return out;
}

TEST(Codepage, ConvertsBetweenGbkUtf8AndUtf16) {
    EXPECT_EQ(to_wide(936, "a\xD6\xD0\xCE\xC4"), u"a中文");
    // Code page 0 must decode these bytes the same way 936 does.
    EXPECT_EQ(to_wide(0, "\xD6\xD0"), u"中");
    // The four-byte UTF-8 character becomes a surrogate pair, two UTF-16 units.
    EXPECT_EQ(to_wide(65001, "\xE4\xB8\xAD\xF0\x9F\x98\x80"), u"中😀");
    EXPECT_EQ(to_bytes(936, u"a中文"), "a\xD6\xD0\xCE\xC4");
    EXPECT_EQ(to_bytes(65001, u"中😀"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(Codepage, TerminatorAndLengthQueryFollowThePlatformConverter) {
    // With -1 the terminator is converted and counted.
    EXPECT_EQ(codepage::multi_byte_to_wide(936, "ab", -1, nullptr, 0), 3);
    char16_t small[2];
    EXPECT_EQ(codepage::multi_byte_to_wide(936, "ab", -1, small, 2), 0) << "too small a buffer fails";
    EXPECT_EQ(codepage::multi_byte_to_wide(936, "", 0, nullptr, 0), 0);
    EXPECT_EQ(codepage::multi_byte_to_wide(1252, "ab", -1, nullptr, 0), 0) << "unknown code page";
    // Converting back with -1 also counts the terminator: the character's two 936 bytes plus one
    // makes 3.
    EXPECT_EQ(codepage::wide_to_multi_byte(936, u"中", -1, nullptr, 0), 3);
}

TEST(Codepage, InvalidInputBecomesReplacementCharacters) {
    // Each invalid byte or cut-short sequence gives one U+FFFD, and decoding resumes right after
    // it.
    EXPECT_EQ(to_wide(65001, "a\xFF" "b\xE4\xB8"), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(to_wide(65001, "\xED\xA0\x80"), u"\uFFFD") << "an encoded surrogate is invalid UTF-8";
    EXPECT_EQ(to_wide(936, "a\xD6"), u"a\uFFFD") << "a lone lead byte at the end";
    EXPECT_EQ(to_wide(936, "\xFF" "a"), u"\uFFFDa");
    // A lone surrogate becomes U+FFFD's UTF-8 bytes in 65001, but a question mark in 936.
    EXPECT_EQ(to_bytes(65001, std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(to_bytes(936, std::u16string(1, char16_t(0xDC00)) + u"x"), "?x");
    EXPECT_EQ(to_bytes(936, u"\u0E01😀z"), "\x81\x32\xCE\x39" "\x94\x39\xFC\x36" "z")
        << "characters GBK lacks take their four GB18030 bytes";
}

TEST(Codepage, NamesOutsideGbkSurviveEveryConversion) {
    // The names mix characters inside and outside GBK. Each must come back unchanged after UTF-8
    // to 936 and back, and after a 936 round trip through UTF-16.
    const std::string names[] = {"😀 테스트.txt", "ゔ.txt", "𠀀", "Ü", "?.txt", "ḿ", "€", "中文.txt"};
    std::set<std::string> texts;
    for (const std::string& utf8 : names) {
        const std::string text = codepage::transcode(utf8, 65001, 936);
        texts.insert(text);
        EXPECT_EQ(codepage::transcode(text, 936, 65001), utf8);
        EXPECT_EQ(to_bytes(936, to_wide(936, text)), text) << utf8;
        EXPECT_EQ(to_bytes(65001, to_wide(936, text)), utf8);
    }
    // Distinct names must stay distinct in 936 text. That includes ?.txt, which would collide with
    // any name whose characters fell back to a question mark.
    EXPECT_EQ(texts.size(), std::size(names)) << "two names became one";
    // GBK characters keep their bytes; others take four (ḿ has GB18030's two-byte A8 BC).
    EXPECT_EQ(codepage::transcode("中€", 65001, 936), "\xD6\xD0\x80");
    EXPECT_EQ(codepage::transcode("ḿ", 65001, 936), "\xA8\xBC");
    EXPECT_EQ(to_wide(936, "\x95\x32\x82\x36"), u"𠀀") << "a surrogate pair";
    // A four-byte sequence cut after three bytes: its lead byte becomes U+FFFD, and the bytes
    // after it are read again as ordinary characters.
    EXPECT_EQ(to_wide(936, "\x95\x32\x82" "a"), u"\uFFFD2\u4FDB") << "a broken four-byte character";
}

TEST(Codepage, EuroSignStandsAloneInCodePage936) {
    // 0x80 decodes on its own, so the two bytes after it still form one character.
    EXPECT_EQ(to_wide(936, "\x80\x81\x40"), u"€丂");
    EXPECT_EQ(to_wide(936, "\xD6\xD0\x80"), u"中€");
    EXPECT_EQ(to_bytes(65001, to_wide(936, "\x80\x81\x40")), "\xE2\x82\xAC\xE4\xB8\x82");
}

TEST(DecodeCharset, NamesAreComparedWithoutCaseAndTheGbFamilyIsCodePage936) {
    // 丂 81 40, 喆 86 B4, 堃 88 D2: GBK-only, not in strict GB2312.
    const std::string gbk_only = "\x81\x40\x86\xB4\x88\xD2";
    for (const char* name : {"GB2312", "gb2312", "GBK", "cp936", "x-gbk", "csGB2312"}) {
        // Every GB-family name passes GBK-only bytes through unchanged, so all of them are read as
        // 936 rather than as a stricter table.
        EXPECT_EQ(codepage::decode_charset(gbk_only, name), gbk_only) << name;
        EXPECT_TRUE(codepage::is_gbk_family(name)) << name;
    }
    // Whatever the declared charset, decode_charset returns 936 text.
    EXPECT_EQ(codepage::decode_charset("\xE4\xB8\xAD", "UTF-8"), "\xD6\xD0");
    EXPECT_EQ(codepage::decode_charset("\xA4\xA4", "Big5"), "\xD6\xD0");
    EXPECT_EQ(codepage::decode_charset("caf\xE9", "ISO-8859-1"), "caf\xA8\xA6");
}

TEST(DecodeCharset, OnlyCharsetsAPageMaySensiblyDeclare) {
    // A stateful converter given a shift byte at the very end once read past the buffer.
    EXPECT_EQ(codepage::decode_charset("a\x0E", "iso-2022-cn-ext"), std::nullopt);
    // Stateful encodings, EBCDIC, unknown names and an empty name all give nullopt instead of a
    // guess.
    for (const char* name : {"iso-2022-jp", "utf-7", "ebcdic-us", "no-such-charset", ""}) {
        EXPECT_EQ(codepage::decode_charset("abc", name), std::nullopt) << name;
    }
}

}  // namespace
