#pragma once
// ECMAScript-style regular expressions over PCRE2 (8-bit, UTF mode). Patterns and
// subjects are UTF-8 here; positions are UTF-8 byte offsets. A match limit keeps a
// pathological pattern from hanging the caller: such a search ends as a failure.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RegexOptions {
    bool ignore_case = true;
    bool multiline = true;
};

struct RegexSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

struct RegexMatch {
    RegexSpan whole;
    std::vector<std::optional<RegexSpan>> groups;  // one per capture group; unset when it took no part
};

class Regex {
public:
    // Compiles `pattern`; nullptr when it is invalid.
    static std::shared_ptr<const Regex> compile(std::string_view pattern, RegexOptions options);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const std::string& pattern() const { return pattern_; }
    int group_count() const { return group_count_; }

    // Every match (or only the first unless `global`) left to right, as a JavaScript
    // engine finds them; nothing when the search fails or hits its limit.
    std::optional<std::vector<RegexMatch>> find_all(std::string_view subject, bool global) const;

private:
    struct Code;
    Regex(std::string pattern, std::unique_ptr<Code> code, int group_count);
    std::string pattern_;
    std::unique_ptr<Code> code_;
    int group_count_;
};

}  // namespace platform
