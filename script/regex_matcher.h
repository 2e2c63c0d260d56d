#pragma once
// One regular expression run once over one subject, then asked about its matches: their
// number, text and position, their capture groups, and the subject with the matches
// replaced. Positions are 0-based GBK byte offsets into the subject; indices are 1-based.
// A copy shares the expression and the matches and copies the subject.

#include "ground/gbk_text.h"

#include <cstddef>
#include <memory>

namespace platform {
class Regex;
}

class RegexMatcher {
public:
    RegexMatcher();
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher&);
    RegexMatcher& operator=(const RegexMatcher&);

    // Runs `pattern` over `subject`; false when the pattern is invalid or the search fails.
    // With `quote_escape`, "#引号" in the pattern stands for a double quote.
    [[nodiscard]] bool create(const Text& pattern, const Text& subject, bool case_sensitive = false,
                              bool multiline = true, bool global = true, bool quote_escape = false);
    Text get_pattern() const;
    // The subject with every match (or the first, without global) replaced; "$1".."$9",
    // "$&" and "$$" are substituted.
    Text replace(const Text& replacement = {}) const;
    int match_count() const;
    Text match_text(int index, std::size_t* position = nullptr) const;
    Text sub_match(int match_index, int group_index, std::size_t* position = nullptr) const;
    int sub_match_count() const;

private:
    struct Expression;
    struct Matches;
    std::shared_ptr<const Expression> regexp_;
    std::shared_ptr<const Matches> matches_;
    Text subject_;
};
