/*
 * Covers the GBK-aware text helpers: cutting text between two markers, URL encoding and decoding,
 * and conversions between 936 or UTF-8 text and NUL-terminated UTF-16 byte buffers. Each table
 * case prints its inputs on failure.
 */
#include "ground/text.h"

#include <gtest/gtest.h>

namespace {

// In a marker, kQuoteWord stands for a double quote: the two id cases below give the same result.
constexpr const char* kQuoteWord = "#\xD2\xFD\xBA\xC5";  // "#引号"

TEST(TextBetween, CutsBetweenMarkers) {
    const std::string quoted_left = std::string(kQuoteWord) + "id" + kQuoteWord + ":" + kQuoteWord;
    struct Case {
        std::string text, left, right;
        // start counts from 1. 0 acts like 1, and a start past the end finds nothing.
        std::ptrdiff_t start;
        bool ignore_case;
        std::string expected;
    } cases[] = {
        {"a[x]b", "[", "]", 1, false, "x"},
        {"a[]b", "[", "]", 1, false, ""},
        {"a[x]b", "(", ")", 1, false, ""},
        {"k=#1#", "k=", "#", 1, false, ""},
        {"k=#1#", "k=#", "#", 1, false, "1"},
        {"\"id\":\"7\"", quoted_left, kQuoteWord, 1, false, "7"},
        {"\"id\":\"7\"", "\"id\":\"", "\"", 1, false, "7"},
        {"[a][b]", "[", "]", 2, false, "b"},
        {"[a][b]", "[", "]", 0, false, "a"},
        {"[a]", "[", "]", 99, false, ""},
        {"abc]", "", "]", 1, false, "abc"},
        {"[abc", "[", "", 1, false, ""},
        {"", "", "]", 1, false, ""},
        {"v YUN1.1XIAZAI", "yun", "xiazai", 1, true, "1.1"},
        {"v YUN1.1XIAZAI", "yun", "xiazai", 1, false, ""},
        // The right marker "\xD0]" occurs only across a character boundary here.
        {"[\xD6\xD0]x\xD0]", "[", "\xD0]", 1, false, "\xD6\xD0]x"},
        // A start inside a double-byte character: "A" there is its trail byte, no match.
        {"\x81\x41x]", "A", "]", 2, false, ""},
        {"\x81\x41[x]", "[", "]", 2, false, "x"},
    };
    // An empty left marker cuts from the start, while an empty right marker or a missing marker
    // gives an empty result. With "k=" as the left marker, the right "#" is found at once, so the
    // cut is empty.
    for (const auto& c : cases) {
        EXPECT_EQ(text_between(c.text, c.left, c.right, c.start, c.ignore_case), c.expected)
            << c.text << " / " << c.left << " / " << c.right;
    }
}

TEST(UrlEncode, EncodesBytes) {
    // With the second argument true, letters, digits, '-' and '.' pass through; with false, every
    // byte is escaped, letters included.
    EXPECT_EQ(url_encode("a b/c", true), "a%20b%2Fc");
    EXPECT_EQ(url_encode("a b/c", false), "%61%20%62%2F%63");
    EXPECT_EQ(url_encode("_~*-.", true), "%5F%7E%2A-.");
    // The third argument re-encodes GBK input as UTF-8 before escaping.
    EXPECT_EQ(url_encode("\xD6\xD0\xCE\xC4", false, true), "%E4%B8%AD%E6%96%87");
    EXPECT_EQ(url_encode("\xD6\xD0\xCE\xC4", false, false), "%D6%D0%CE%C4");
    EXPECT_EQ(url_encode("\x01", true), "%01");
    EXPECT_EQ(url_encode("", true), "");
}

TEST(UrlDecode, DecodesAndToleratesBrokenEscapes) {
    struct Case {
        std::string text;
        bool as_utf8;
        std::string expected;
    } cases[] = {
        {"%e4%b8%ad", true, "\xD6\xD0"},
        {"a+b", false, "a+b"},
        {"%41%2f", false, "A/"},
        {"%D6%D0", false, "\xD6\xD0"},
        {"100%", false, "100%"},
        {"%4", false, "%4"},
        {"%zz1", false, "%zz1"},
        {"%%41", false, "%A"},
        {"", false, ""},
    };
    // Broken escapes are copied as they are and '+' is not a space. In %%41 the first % stays and
    // the rest decodes.
    for (const auto& c : cases) EXPECT_EQ(url_decode(c.text, c.as_utf8), c.expected) << c.text;
}

TEST(WideConversions, FollowTheTerminatorRules) {
    // text_to_wide always appends a two-byte terminator, even for empty input. text_to_wide_936
    // returns nothing for empty input.
    EXPECT_EQ(text_to_wide("A"), (Bytes{0x41, 0, 0, 0}));
    EXPECT_EQ(text_to_wide(""), (Bytes{0, 0}));
    EXPECT_EQ(text_to_wide("\xD6\xD0", 936), (Bytes{0x2D, 0x4E, 0, 0}));
    EXPECT_EQ(text_to_wide_936(""), Bytes{});
    EXPECT_EQ(text_to_wide_936("\xD6\xD0"), (Bytes{0x2D, 0x4E, 0, 0}));
    EXPECT_EQ(wide_to_text(Bytes{0x2D, 0x4E, 0, 0}), "\xD6\xD0");
    EXPECT_EQ(wide_to_text(Bytes{0x2D, 0x4E, 0, 0}, 65001), "\xE4\xB8\xAD");
    // Conversion stops at the first zero unit, so everything after it is ignored.
    EXPECT_EQ(wide_to_text(Bytes{'a', 0, 0, 0, 'b', 0, 0, 0}), "a") << "ends at the first NUL";
    EXPECT_EQ(wide_to_text_936(Bytes{}), "");
    EXPECT_EQ(wide_to_text_936(Bytes{'a', 0}), "") << "no terminator, nothing read";
}

TEST(WideConversions, Utf8RoundTripsAndBadInput) {
    EXPECT_EQ(ansi_to_utf8("a\xD6\xD0\xCE\xC4"), "a\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(utf8_to_ansi("a\xE4\xB8\xAD\xE6\x96\x87"), "a\xD6\xD0\xCE\xC4");
    // The replacement character has no GBK pair, so it takes four GB18030 bytes.
    EXPECT_EQ(utf8_to_ansi("\xFF" "a"), "\x84\x31\xA4\x37" "a") << "invalid UTF-8 becomes U+FFFD, kept as one";
    EXPECT_EQ(ansi_to_utf8("a\xD6"), "a\xEF\xBF\xBD");
    // A lone high surrogate becomes U+FFFD's UTF-8 bytes, and the 'x' after it is kept.
    EXPECT_EQ(wide_to_text(Bytes{0x00, 0xD8, 'x', 0, 0, 0}, 65001), "\xEF\xBF\xBDx");
}

}  // namespace
