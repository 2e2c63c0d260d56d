/*
 * Checks a whole string against the JSON grammar by recursive descent over its bytes. valid skips
 * blanks, reads exactly one value and then requires that only blanks follow. value looks at the
 * next byte and hands off to members, elements, string, a literal or number; each advances the
 * shared cursor at_ past what it read and returns false at the first mismatch. String contents are
 * not decoded, so any byte from 0x20 up passes inside quotes.
 */
#pragma once
// A strict JSON grammar check (RFC 8259) over UTF-8 text, for the targets that parse
// answers: anything the document accepts must be JSON, or something ran as script.

#include <cstddef>
#include <string_view>

namespace fuzz {

class JsonGrammar {
public:
    static bool valid(std::string_view text) {
        JsonGrammar g(text);
        g.blanks();
        if (!g.value(0)) return false;
        g.blanks();
        return g.at_ == text.size();
    }

private:
    explicit JsonGrammar(std::string_view text) : s_(text) {}

    bool more() const { return at_ < s_.size(); }
    // Returns '\0' at the end, so every test for a particular character simply fails there instead
    // of reading past the text.
    char peek() const { return more() ? s_[at_] : '\0'; }
    void blanks() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }
    bool literal(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool digits() {
        const std::size_t start = at_;
        while (more() && peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }
    // A leading 0 takes no more digits, so for "01" this reads "0" and valid then fails on the
    // leftover "1"; "-0.5e+3" goes through sign, zero, fraction and exponent.
    bool number() {
        if (peek() == '-') ++at_;
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (peek() != '"') return false;
        ++at_;
        while (more()) {
            const auto c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return true;
            // Raw control bytes are refused inside a string; escapes that follow must be one of
            // the listed letters or u with four hex digits.
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (!more()) return false;
            const char e = s_[at_++];
            if (e == 'u') {
                for (int k = 0; k < 4; ++k) {
                    const char h = peek();
                    const bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
                    if (!hex) return false;
                    ++at_;
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        // Running out of text before the closing quote means the string is unterminated.
        return false;
    }
    bool value(int depth) {
        // Caps nesting at 1000 levels, so deeply nested input is refused before the recursion can
        // exhaust the stack.
        if (depth > 1000) return false;
        switch (peek()) {
            case '{': return members(depth);
            case '[': return elements(depth);
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            // Anything else, including the end of the text, is tried as a number, which fails when
            // no digit follows.
            default: return number();
        }
    }
    bool members(int depth) {
        ++at_;
        blanks();
        // The comma operator steps past the closing brace and then returns true, so "{}" is
        // accepted.
        if (peek() == '}') return ++at_, true;
        for (;;) {
            blanks();
            if (!string()) return false;
            blanks();
            if (peek() != ':') return false;
            ++at_;
            blanks();
            if (!value(depth + 1)) return false;
            blanks();
            if (peek() == '}') return ++at_, true;
            // After a comma the loop demands another string key, so a trailing comma, as in
            // {"a":1,}, is refused.
            if (peek() != ',') return false;
            ++at_;
        }
    }
    bool elements(int depth) {
        ++at_;
        blanks();
        if (peek() == ']') return ++at_, true;
        for (;;) {
            blanks();
            if (!value(depth + 1)) return false;
            blanks();
            if (peek() == ']') return ++at_, true;
            if (peek() != ',') return false;
            ++at_;
        }
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

}  // namespace fuzz
