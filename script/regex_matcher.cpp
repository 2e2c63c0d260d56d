/*
 * Runs a pattern over a GBK subject by transcoding both to UTF-8 for the platform engine. Every
 * match and group is then mapped back to GBK byte offsets through a per-byte table built from the
 * subject. create fills the shared Expression and Matches; every query method reads only these and
 * subject_, so until create succeeds the queries return empty text or zero. Matches are kept as
 * half-open GBK spans, so match_text, sub_match and replace cut their pieces straight from the
 * subject without converting back.
 */
#include "script/regex_matcher.h"

#include "ground/codepage.h"
#include "platform/system/regex.h"

#include <optional>
#include <vector>

namespace {

constexpr std::string_view kQuoteWord = "#\xD2\xFD\xBA\xC5";  // "#引号"

// A half-open range [start, end) of GBK byte offsets into the subject.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

struct GbkMatch {
    Span whole;
    // One entry per capture group of the pattern; a group that took no part in this match stays
    // empty.
    std::vector<std::optional<Span>> groups;
};

// The subject in UTF-8 for the pattern engine, with the GBK offset of every UTF-8 byte.
struct Utf8Subject {
    std::string utf8;
    std::vector<std::size_t> gbk_offset;  // one more entry than utf8 has bytes
};

// Each GBK character is transcoded on its own so the table can record, for every UTF-8 byte
// produced, the offset of the character it came from. For a subject of 'a' and then one two-byte
// character, utf8 has four bytes and gbk_offset is 0, 1, 1, 1, 3.
Utf8Subject to_utf8_subject(const Text& subject) {
    Utf8Subject out;
    // Two-byte GBK characters mostly become three UTF-8 bytes, hence the extra half.
    out.utf8.reserve(subject.size() * 3 / 2);
    for (std::size_t i = 0; i < subject.size();) {
        const std::size_t length = gbk::char_length(subject, i);
        const auto c = static_cast<unsigned char>(subject[i]);
        if (length == 1 && c < 0x80) {
            out.utf8.push_back(static_cast<char>(c));
        } else {
            out.utf8 += codepage::transcode(std::string_view(subject).substr(i, length), codepage::kCodePageGbk,
                                            codepage::kCodePageUtf8);
        }
        // Only the entries for the bytes just appended are added, all holding this character's
        // start.
        out.gbk_offset.resize(out.utf8.size(), i);
        i += length;
    }
    // The closing entry lets a span that ends at the end of the UTF-8 text map to the end of the
    // subject.
    out.gbk_offset.push_back(subject.size());
    return out;
}

}  // namespace

struct RegexMatcher::Expression {
    std::shared_ptr<const platform::Regex> regex;
    Text pattern;
    bool global = true;
};

struct RegexMatcher::Matches {
    std::vector<GbkMatch> list;
    int group_count = 0;
};

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher&) = default;
RegexMatcher& RegexMatcher::operator=(const RegexMatcher&) = default;

bool RegexMatcher::create(const Text& pattern, const Text& subject, bool case_sensitive, bool multiline,
                          bool global, bool quote_escape) {
    // Both are dropped first so that a failing call leaves no matches from an earlier subject.
    regexp_.reset();
    matches_.reset();
    auto expression = std::make_shared<Expression>();
    expression->pattern = quote_escape ? gbk::replace_all(pattern, kQuoteWord, "\"") : pattern;
    expression->global = global;
    expression->regex = platform::Regex::compile(
        codepage::transcode(expression->pattern, codepage::kCodePageGbk, codepage::kCodePageUtf8),
        platform::RegexOptions{!case_sensitive, multiline});
    subject_ = subject;
    regexp_ = expression;  // an invalid pattern is still the pattern set: only running it fails
    if (!expression->regex) return false;

    const Utf8Subject utf8 = to_utf8_subject(subject_);
    const auto found = expression->regex->find_all(utf8.utf8, global);
    if (!found) return false;
    auto matches = std::make_shared<Matches>();
    matches->group_count = expression->regex->group_count();
    // Converts an engine span in UTF-8 bytes to GBK offsets through the table; in the example
    // above, UTF-8 span [1, 4) becomes [1, 3).
    auto to_gbk = [&utf8](const platform::RegexSpan& s) { return Span{utf8.gbk_offset[s.start], utf8.gbk_offset[s.end]}; };
    for (const auto& m : *found) {
        GbkMatch match{to_gbk(m.whole), {}};
        for (const auto& g : m.groups) match.groups.push_back(g ? std::optional<Span>(to_gbk(*g)) : std::nullopt);
        matches->list.push_back(std::move(match));
    }
    matches_ = matches;
    return true;
}

Text RegexMatcher::get_pattern() const { return regexp_ ? regexp_->pattern : Text(); }

Text RegexMatcher::replace(const Text& replacement) const {
    // Without a successful create there is nothing to replace, and the result is empty text, not
    // the subject.
    if (!regexp_ || !regexp_->regex || !matches_) return {};
    auto piece = [this](const std::optional<Span>& s) {
        return s ? subject_.substr(s->start, s->end - s->start) : Text();
    };
    Text out;
    std::size_t copied = 0;
    for (const GbkMatch& m : matches_->list) {
        // The stretch between the previous match's end and this match's start is copied unchanged.
        out += subject_.substr(copied, m.whole.start - copied);
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            const char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
            // A lone '$' at the end of the replacement is kept as written.
            if (replacement[i] != '$' || next == '\0') {
                out += replacement[i];
            } else if (next == '$') {
                out += '$';
                ++i;
            } else if (next == '&') {
                out += piece(m.whole);
                ++i;
            } else if (next >= '1' && next <= '9' && next - '0' <= static_cast<int>(m.groups.size())) {
                out += piece(m.groups[static_cast<std::size_t>(next - '1')]);
                ++i;
            } else {
                out += '$';
            }
        }
        copied = m.whole.end;
    }
    // Whatever follows the last match is appended; with no matches the result is the whole
    // subject.
    return out + subject_.substr(copied);
}

int RegexMatcher::match_count() const { return matches_ ? static_cast<int>(matches_->list.size()) : 0; }

Text RegexMatcher::match_text(int index, std::size_t* position) const {
    if (position != nullptr) *position = 0;
    // Position is zeroed first so callers see 0 for an index out of range; indices run from 1 to
    // match_count().
    if (!matches_ || index < 1 || index > match_count()) return {};
    const Span s = matches_->list[static_cast<std::size_t>(index - 1)].whole;
    if (position != nullptr) *position = s.start;
    return subject_.substr(s.start, s.end - s.start);
}

Text RegexMatcher::sub_match(int match_index, int group_index, std::size_t* position) const {
    if (position != nullptr) *position = 0;
    if (!matches_ || match_index < 1 || match_index > match_count()) return {};
    const GbkMatch& m = matches_->list[static_cast<std::size_t>(match_index - 1)];
    // Group indices are checked against this match's own group list.
    if (group_index < 1 || group_index > static_cast<int>(m.groups.size())) return {};
    const auto& group = m.groups[static_cast<std::size_t>(group_index - 1)];
    if (!group) return {};
    // The pattern engine knows where the group matched, so report that rather than
    // searching for the group's text again (which finds an earlier copy of it).
    if (position != nullptr) *position = group->start;
    return subject_.substr(group->start, group->end - group->start);
}

int RegexMatcher::sub_match_count() const {
    // With no match the count is 0, even when the pattern has groups.
    if (!matches_ || matches_->list.empty()) return 0;
    return matches_->group_count;
}
