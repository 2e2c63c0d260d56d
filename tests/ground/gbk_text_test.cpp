#include "ground/gbk_text.h"

#include <gtest/gtest.h>

namespace {

// GBK bytes: 中 D6 D0, 啊 B0 A1, 薄 B1 A1, 腁 C4 41 (a trail byte that looks like 'A').
constexpr const char* kZhong = "\xD6\xD0";

TEST(GbkFind, StepsOverDoubleByteCharacters) {
    struct Case {
        std::string text, needle;
        std::ptrdiff_t from;
        bool ignore_case;
        std::size_t expected;
    } cases[] = {
        {"abcabc", "c", 1, false, 3},
        {"abcabc", "c", 4, false, 6},
        {"abcabc", "c", -3, false, 3},
        {"abc", "c", 9, false, 0},
        {"abc", "", 2, false, 2},
        {"", "", 1, false, 0},
        // 0xD0 is the second byte of 中 and must not match there.
        {std::string(kZhong) + "\xD0" "x", "\xD0" "x", 1, false, 3},
        {std::string(kZhong), "\xD0", 1, false, 0},
        // 'A' (0x41) as the trail byte of a double-byte character is not a letter.
        {"\xC4\x41", "A", 1, false, 0},
        {"\xC4\x41", "a", 1, true, 0},
        {"xA", "a", 1, true, 2},
        {"Set-COOKIE", "set-cookie", 1, true, 1},
        // Folding never touches double-byte bytes: 腁 (C4 41) and C4 61 differ.
        {"\xC4\x41", "\xC4\x61", 1, true, 0},
        // A lone lead byte at the end: no read past the end, no match inside it.
        {"ab\xD6", "\xD6\xD0", 1, false, 0},
        {"ab\xD6", "b", 1, false, 2},
        // A needle whose end would fall inside a text character does not match.
        {"a\xD6\xD0", "a\xD6", 1, false, 0},
        // A start inside a double-byte character moves on to the next character.
        {"\xC4\x41" "A", "A", 2, false, 3},
        {"\xC4\x41", "A", 2, false, 0},
        // 0x80 (the euro sign) and 0xFF stand alone: the byte after them starts a character.
        {"\x80" "A", "A", 1, false, 2},
        {"\x80\x81\x40", "@", 1, false, 0},
        {"\xFF" "A", "A", 1, false, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbk::find(c.text, c.needle, c.from, c.ignore_case), c.expected)
            << "text=" << c.text << " needle=" << c.needle;
    }
}

TEST(GbkText, CaseFoldingLeavesDoubleByteCharactersAlone) {
    EXPECT_EQ(gbk::to_lower_ascii("HTTP://\xC4\x41Host"), "http://\xC4\x41host");
    EXPECT_EQ(gbk::to_upper_ascii("ab\xC4\x61"), "AB\xC4\x61");
    EXPECT_TRUE(gbk::equals_ignore_case("Location: ", "LOCATION: "));
    EXPECT_FALSE(gbk::equals_ignore_case("\xC4\x41", "\xC4\x61"));
}

TEST(GbkText, TrimsAndRemovesBothKindsOfBlank) {
    EXPECT_EQ(gbk::trim_blanks("  \xA1\xA1 a b \xA1\xA1"), "a b");
    EXPECT_EQ(gbk::trim_blanks(" \xA1\xA1 "), "");
    // B1 A1 A1: the first A1 is a trail byte, so the text does not end in a full-width blank.
    EXPECT_EQ(gbk::trim_blanks("\xB1\xA1\xA1"), "\xB1\xA1\xA1");
    EXPECT_EQ(gbk::remove_blanks(" N = a\xA1\xA1 b "), "N=ab");
    EXPECT_EQ(gbk::remove_blanks("\xB1\xA1 x"), "\xB1\xA1x");
}

TEST(GbkText, SplitsAndReplaces) {
    EXPECT_EQ(gbk::split("A=1;B=2;", ";"), (std::vector<Text>{"A=1", "B=2", ""}));
    EXPECT_EQ(gbk::split("", ";"), (std::vector<Text>{""}));
    EXPECT_EQ(gbk::split("a\r\nb", "\r\n"), (std::vector<Text>{"a", "b"}));
    EXPECT_EQ(gbk::replace_all("set-cookie: a\r\nSET-Cookie: b", "Set-Cookie", "Set-Cookie", true),
              "Set-Cookie: a\r\nSet-Cookie: b");
    EXPECT_EQ(gbk::replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(gbk::text_from_bytes(Bytes{'a', 'b', 0, 'c'}), "ab");
}

}  // namespace

namespace {

// 😀 in GB18030 is the four bytes 94 39 FC 36: its second and fourth bytes are the digits
// "9" and "6", and FC 36 looks like a lead byte with a follower.
constexpr const char* kGrin = "\x94\x39\xFC\x36";

TEST(GbkText, FourByteCharactersAreOneUnit) {
    const std::string grin = kGrin;
    const struct {
        std::string text, needle;
        std::ptrdiff_t from;
        std::size_t expected;
    } cases[] = {
        {grin, "9", 1, 0},
        {grin, "\x39\xFC", 1, 0},
        {grin, "\xFC\x36", 1, 0},          // a pair inside the character is no character of the text
        {grin, "\x94\x39", 1, 0},          // a match may not end inside it
        {grin + "9", "9", 1, 5},
        {grin + "6" + grin, grin, 2, 6},   // a start inside it moves on to the next character
        {"a" + grin, grin, 1, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(gbk::find(c.text, c.needle, c.from), c.expected) << c.text;

    EXPECT_EQ(gbk::char_length(grin, 0), 4u);
    EXPECT_EQ(gbk::char_length("\x94\x39\xFC", 0), 2u) << "cut short: no read past the end";
    EXPECT_EQ(gbk::replace_all(grin + "96", "6", "x"), grin + "9x");
    EXPECT_EQ(gbk::split(grin + "9" + grin, "9"), (std::vector<Text>{grin, grin}));
    EXPECT_EQ(gbk::to_upper_ascii(grin + "a"), grin + "A");
    EXPECT_EQ(gbk::trim_blanks("\xA1\xA1 " + grin + " "), grin);
}

}  // namespace
