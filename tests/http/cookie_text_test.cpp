/*
 * Checks merge_cookies, which folds an incoming cookie text into a stored one and rewrites both in
 * place, and the readers of one entry's name and value. An incoming name replaces the first stored
 * entry of that name, with names compared with case. A value of "deleted" drops the entry, and a
 * name given twice in the incoming text keeps its last value. Entries with no "=", an empty name
 * or an empty value are dropped, and blanks are removed.
 */
#include "http/cookie_text.h"

#include <gtest/gtest.h>

namespace {

TEST(MergeCookies, FollowsTheMergeRules) {
    struct Case {
        std::string stored, incoming, merged, incoming_after;
    } cases[] = {
        {"A=1; B=2", "B=3; C=4", "A=1;B=3;C=4;", "B=3;C=4"},
        {"", "A=1; B=2", "A=1;B=2;", "A=1;B=2"},
        {"A=1;B=2", "A=deleted", "B=2;", "A=deleted"},
        {"A = 1; B=2", "", "A=1;B=2", ""},
        {"X=0", "A=1; A=2", "X=0;A=2;", "A=1;A=2"},
        {"A=1;A=2", "A=3", "A=3;A=2;", "A=3"},
        {"flag;E=;K=v", "Z=1", "K=v;Z=1;", "Z=1"},
        {"T=a=b", "N=a b", "T=a=b;N=ab;", "N=ab"},
        {"a=1", "A=2", "a=1;A=2;", "A=2"},
        {"A=1", "\xA1\xA1", "A=1", ""},
        {"=x;B=1", "C=2", "B=1;C=2;", "C=2"},
    };
    for (const auto& c : cases) {
        Text stored = c.stored;
        Text incoming = c.incoming;
        // The return equals the new stored text. A merged text ends in ";" only when incoming held
        // an entry, so "A = 1; B=2" plus "" gives "A=1;B=2".
        const Text copy = merge_cookies(stored, incoming);
        EXPECT_EQ(stored, c.merged) << c.stored << " + " << c.incoming;
        EXPECT_EQ(copy, c.merged);
        EXPECT_EQ(incoming, c.incoming_after);
    }
}

TEST(CookieEntry, NameAndValue) {
    // The name is trimmed, while the value is everything after the first "=" and is left
    // untrimmed.
    EXPECT_EQ(cookie_name(" BDUSS = x "), "BDUSS");
    EXPECT_EQ(cookie_value(" BDUSS = x "), " x ");
    EXPECT_EQ(cookie_name("flag"), "flag");
    EXPECT_EQ(cookie_value("flag"), "");
    EXPECT_EQ(cookie_value("T=a=b"), "a=b");
    EXPECT_EQ(cookie_name("\xA1\xA1k\xA1\xA1=v"), "k");
}

}  // namespace
