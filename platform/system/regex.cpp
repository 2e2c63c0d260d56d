#include "platform/system/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace platform {
namespace {

// Enough for any honest pattern over the texts this program searches, small enough that
// catastrophic backtracking gives up within milliseconds.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;

struct MatchContextDeleter {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};

}  // namespace

struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() {
        if (code != nullptr) pcre2_code_free(code);
    }
};

Regex::Regex(std::string pattern, std::unique_ptr<Code> code, int group_count)
    : pattern_(std::move(pattern)), code_(std::move(code)), group_count_(group_count) {}

Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
    // JavaScript's rules: "$" only at the very end unless multi-line, a backreference to
    // an unset group matches empty, "[]" and "[^]" are allowed, \u and \x as in scripts,
    // and the line terminators that "." does not cross.
    uint32_t flags = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                     PCRE2_ALT_BSUX;
    if (options.ignore_case) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) return nullptr;
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    auto code = std::make_unique<Code>();
    code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset,
                               context.get());
    if (code->code == nullptr) return nullptr;
    (void)pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is missing
    uint32_t groups = 0;
    pcre2_pattern_info(code->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    return std::shared_ptr<const Regex>(new Regex(std::string(pattern), std::move(code), static_cast<int>(groups)));
}

std::optional<std::vector<RegexMatch>> Regex::find_all(std::string_view subject, bool global) const {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(nullptr));
    if (!data || !context) return std::nullopt;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);

    std::vector<RegexMatch> matches;
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    std::size_t from = 0;
    while (from <= subject.size()) {
        const int rc = pcre2_match(code_->code, text, subject.size(), from, 0, data.get(), context.get());
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) return std::nullopt;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        RegexMatch match;
        match.whole = {ovector[0], ovector[1]};
        for (int g = 1; g <= group_count_; ++g) {
            if (g < rc && ovector[2 * g] != PCRE2_UNSET) {
                match.groups.push_back(RegexSpan{ovector[2 * g], ovector[2 * g + 1]});
            } else {
                match.groups.push_back(std::nullopt);
            }
        }
        matches.push_back(std::move(match));
        if (!global) break;
        // After an empty match step over one whole character, as a script engine does.
        from = ovector[1];
        if (ovector[1] == ovector[0]) {
            if (from >= subject.size()) break;
            ++from;
            while (from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) ++from;
        }
    }
    return matches;
}

}  // namespace platform
