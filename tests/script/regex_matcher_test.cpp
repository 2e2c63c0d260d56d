/*
 * Checks RegexMatcher, which runs a pattern over a subject in create and keeps the matches.
 * Matches and groups are numbered from 1, and positions are byte offsets into the GBK subject. An
 * out-of-range match or an unmatched group gives "" at position 0. Further flags set case
 * sensitivity, multiline mode, global matching and quote-word replacement. Replacement, copying
 * and giving up on runaway backtracking are covered too.
 */
#include "script/regex_matcher.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(RegexMatcher, MatchesGroupsAndPositions) {
    RegexMatcher m;
    ASSERT_TRUE(m.create("a(b)(c)?", "xab abc"));
    // "xab abc" matches "ab" at offset 1 and "abc" at 4; only the second sets group 2.
    EXPECT_EQ(m.match_count(), 2);
    std::size_t pos = 99;
    EXPECT_EQ(m.match_text(2, &pos), "abc");
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(m.sub_match(1, 1), "b");
    EXPECT_EQ(m.sub_match(1, 2, &pos), "");
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(m.sub_match_count(), 2);
    EXPECT_EQ(m.match_text(3, &pos), "");
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(m.sub_match(1, 3), "");
    EXPECT_EQ(m.get_pattern(), "a(b)(c)?");
}

TEST(RegexMatcher, Options) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool case_sensitive, multiline, global;
        int count;
    } cases[] = {
        {"ABC", "abc", false, true, true, 1},
        {"ABC", "abc", true, true, true, 0},
        {"a", "aaa", false, true, false, 1},
        {"a", "aaa", false, true, true, 3},
        {"a.b", "a\nb", false, true, true, 0},
        {"a.b", "a\rb", false, true, true, 0},
        {"^b$", "a\nb\nc", false, true, true, 1},
        {"^b$", "a\nb\nc", false, false, true, 0},
        {"a$", "a\n", false, false, true, 0},
        {"x*?", "xx", false, true, true, 3},
        {"(a)|\\1b", "b", false, true, true, 1},
        {"[^]", "\n", false, true, true, 1},
        {"\\u0041", "A", true, true, true, 1},
    };
    // With global off only the first match counts; "." skips \n and \r; with multiline off, ^ and
    // $ anchor to the whole subject; the lazy "x*?" gives 3 empty matches over "xx"; "[^]" matches
    // a newline.
    for (const auto& c : cases) {
        RegexMatcher m;
        ASSERT_TRUE(m.create(c.pattern, c.subject, c.case_sensitive, c.multiline, c.global)) << c.pattern;
        EXPECT_EQ(m.match_count(), c.count) << c.pattern << " over " << c.subject;
    }
}

TEST(RegexMatcher, InvalidPatternAndQuoteEscape) {
    RegexMatcher m;
    EXPECT_FALSE(m.create("(", "abc"));
    EXPECT_EQ(m.match_count(), 0);
    EXPECT_EQ(m.match_text(1), "");
    EXPECT_EQ(m.get_pattern(), "(") << "the pattern was set; running it failed";
    // After a failed create, replace gives "".
    EXPECT_EQ(m.replace("x"), "");
    EXPECT_EQ(RegexMatcher().get_pattern(), "");

    const Text word = "#\xD2\xFD\xBA\xC5";  // "#引号"
    // With the last argument true, the word in the pattern becomes a double quote, as get_pattern
    // shows; with it false, the word stays literal and does not match a".
    ASSERT_TRUE(m.create("a" + word, "a\"", false, true, true, true));
    EXPECT_EQ(m.match_count(), 1);
    EXPECT_EQ(m.get_pattern(), "a\"");
    ASSERT_TRUE(m.create("a" + word, "a\"", false, true, true, false));
    EXPECT_EQ(m.match_count(), 0);
    ASSERT_TRUE(m.create("a" + word, "a" + word));
    EXPECT_EQ(m.match_count(), 1);
}

TEST(RegexMatcher, PositionsAreGbkByteOffsets) {
    RegexMatcher m;
    std::size_t pos = 0;
    ASSERT_TRUE(m.create("ab", "\xD6\xD0\xCE\xC4" "ab"));  // 中文ab
    EXPECT_EQ(m.match_text(1, &pos), "ab");
    EXPECT_EQ(pos, 4u);
    ASSERT_TRUE(m.create("(\xD6\xD0)b", "a\xD6\xD0" "b"));  // (中)b over a中b
    EXPECT_EQ(m.sub_match(1, 1, &pos), "\xD6\xD0");
    EXPECT_EQ(pos, 1u);
    ASSERT_TRUE(m.create("a(a)", "aa"));
    EXPECT_EQ(m.sub_match(1, 1, &pos), "a");
    EXPECT_EQ(pos, 1u) << "where the group matched, not an earlier copy of its text";
    // "." matches a whole double-byte character, never half of one.
    ASSERT_TRUE(m.create("^.$", "\xD6\xD0"));
    EXPECT_EQ(m.match_count(), 1);
}

TEST(RegexMatcher, Replace) {
    RegexMatcher m;
    ASSERT_TRUE(m.create("(\\w)(\\d)", "a1 b2"));
    // $2 and $1 insert groups, $& the whole match and $$ a dollar sign, while $9 (no such group)
    // and $x stay literal; global mode replaces both matches.
    EXPECT_EQ(m.replace("[$2$1|$&|$$|$9|$x]"), "[1a|a1|$|$9|$x] [2b|b2|$|$9|$x]");
    ASSERT_TRUE(m.create("b", "abcb", false, true, false));
    // With global off and the default empty replacement, only the first "b" is removed.
    EXPECT_EQ(m.replace(), "acb");
    // The copy keeps the pattern, subject and options, so it too replaces only the first match.
    RegexMatcher copy = m;
    EXPECT_EQ(copy.replace("X"), "aXcb");
    EXPECT_EQ(copy.match_count(), 1);
}

TEST(RegexMatcher, CharsetPatternOfTheRequests) {
    RegexMatcher m;
    ASSERT_TRUE(m.create("<meta.+?charset=[^\\w]?([-\\w]+)",
                         "<html><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"));
    EXPECT_EQ(m.sub_match(1, 1), "UTF-8");
    ASSERT_TRUE(m.create("<meta.+?charset=[^\\w]?([-\\w]+)", "<meta charset=\"gb2312\">"));
    EXPECT_EQ(m.sub_match(1, 1), "gb2312");
}

TEST(RegexMatcher, CatastrophicBacktrackingGivesUp) {
    RegexMatcher m;
    const auto t0 = std::chrono::steady_clock::now();
    // Forty a's followed by "!" make the two identical alternatives try every way to split the
    // run; create must report failure within 5 seconds.
    EXPECT_FALSE(m.create("^(a|a)*$", std::string(40, 'a') + "!"));
    EXPECT_EQ(m.match_count(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

}  // namespace
