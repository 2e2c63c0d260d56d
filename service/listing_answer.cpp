/*
 * Reads one listing answer in a single forward pass over the raw bytes. read_answer walks the
 * top-level object, takes errno and the list, and passes every other value to skip_value. Each
 * list element goes through entry, which keeps path, isdir, size and server_mtime and skips the
 * rest. read_listing_page then drops the entries of a page that is not ok. Any grammar error or
 * out-of-range number refuses the whole page rather than returning part of it.
 */
#include "service/listing_answer.h"

#include "ground/codepage.h"
#include "ground/text.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A recursive-descent reader over the answer: it skips what it does not need and keeps
// the few members of each entry the program uses. Depth is bounded so hostile nesting
// cannot exhaust the stack.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    bool read_answer(ListingPage& page) {
        space();
        bool has_list = false;
        const bool read = members([&](const std::string& key) {
            if (key == "errno") {
                double number = 0;
                // errno must be a plain number that fits an int; a string or 1e10 refuses the
                // page.
                if (!this->number(number) || !in_range(number, -2147483648.0, 2147483647.0)) return false;
                page.error = static_cast<int>(number);
                return true;
            }
            // has_list takes list's result, so a malformed list fails the read too; a list member
            // that is not an array is skipped like any other member.
            if (key == "list" && peek() == '[') return has_list = list(page.entries);
            return skip_value(0);
        });
        if (!read) return false;
        space();
        // Anything after the top-level object refuses the page.
        if (pos_ != s_.size()) return false;
        // A missing errno leaves error at 0, so ok then needs only the list.
        page.ok = has_list && page.error == 0;
        return true;
    }

private:
    // Containers nested deeper than this refuse the page.
    static constexpr int kMaxDepth = 64;
    // 2^63: the first double past what an int64 holds.
    static constexpr double kInt64End = 9223372036854775808.0;

    // A number is only cast when the type holds it: anything else (1e30, 1e400) refuses
    // the page rather than becoming some other number.
    static bool in_range(double value, double low, double high) { return value >= low && value <= high; }

    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    bool take(char c) {
        // peek returns '\0' at the end, so the position check keeps take('\0') from succeeding
        // there.
        if (peek() != c || pos_ >= s_.size()) return false;
        ++pos_;
        return true;
    }
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }
    // Reads an object's members, handing each key to `value`, which reads that member's
    // value (the reader stands at it). False on anything that is not an object.
    template <class ReadValue>
    bool members(ReadValue value) {
        if (!take('{')) return false;
        for (bool first = true;; first = false) {
            space();
            if (take('}')) return true;
            // A comma is required before every member but the first.
            if (!first && !(take(',') && (space(), true))) return false;
            std::string key;
            if (!string(key) || !(space(), take(':'))) return false;
            space();
            if (!value(key)) return false;
        }
    }

    bool literal(std::string_view word) {
        // substr clamps at the end, so a truncated word simply fails to compare equal.
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // A run of \uXXXX escapes as UTF-8, through the program's own codec: pairs join, a
    // lone surrogate becomes U+FFFD.
    static void append_utf16(std::string& out, const std::u16string& units) {
        const int n = static_cast<int>(units.size());
        // The first call only measures; the second writes into a buffer of exactly that size.
        const int size = codepage::wide_to_multi_byte(codepage::kCodePageUtf8, units.data(), n, nullptr, 0);
        std::string utf8(static_cast<std::size_t>(size), '\0');
        codepage::wide_to_multi_byte(codepage::kCodePageUtf8, units.data(), n, utf8.data(), size);
        out += utf8;
    }

    bool hex4(unsigned& unit) {
        if (pos_ + 4 > s_.size()) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // A string value as UTF-8. A lone surrogate becomes U+FFFD rather than failing the page.
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            // Raw control characters are refused; bytes of 0x80 and up are copied as they are.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::u16string units;
                    for (bool more = true; more; more = s_.substr(pos_, 2) == "\\u" && (pos_ += 2, true)) {
                        unsigned unit = 0;
                        if (!hex4(unit)) return false;
                        units += static_cast<char16_t>(unit);
                    }
                    append_utf16(out, units);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    bool number(double& value) {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!(peek() >= '0' && peek() <= '9')) return false;
        // A leading 0 is the whole integer part: 0 and -0.5 are read, but 01 is refused.
        if (take('0')) {
            if (peek() >= '0' && peek() <= '9') return false;  // JSON has no leading zeros
        }
        while (peek() >= '0' && peek() <= '9') ++pos_;
        if (peek() == '.') {
            ++pos_;
            if (!(peek() >= '0' && peek() <= '9')) return false;
            while (peek() >= '0' && peek() <= '9') ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!(peek() >= '0' && peek() <= '9')) return false;
            while (peek() >= '0' && peek() <= '9') ++pos_;
        }
        // The grammar is checked before conversion, so strtod sees exactly the validated slice.
        value = std::strtod(std::string(s_.substr(start, pos_ - start)).c_str(), nullptr);
        return true;
    }

    bool skip_value(int depth) {
        // Each nested array or object adds one level; entry starts at 1 and its members at 2, so
        // the count follows the answer's real nesting.
        if (depth > kMaxDepth) return false;
        space();
        const char c = peek();
        if (c == '"') {
            std::string ignored;
            return string(ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            space();
            if (take(close)) return true;
            while (true) {
                if (c == '{') {
                    std::string ignored;
                    space();
                    // Only objects have keys; inside an array each element is a bare value.
                    if (!string(ignored) || !(space(), take(':'))) return false;
                }
                if (!skip_value(depth + 1)) return false;
                space();
                if (take(close)) return true;
                if (!take(',')) return false;
                space();
            }
        }
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        double ignored = 0;
        return number(ignored);
    }

    // A number or a numeric string ("1"), as services are not always consistent.
    bool whole_number(std::int64_t& out) {
        space();
        if (peek() == '"') {
            std::string text;
            if (!string(text)) return false;
            errno = 0;
            // Digits are read in base 10 up to the first other character, so "12x" gives 12 and
            // "abc" gives 0; only overflow refuses.
            out = std::strtoll(text.c_str(), nullptr, 10);
            return errno != ERANGE;
        }
        if (peek() == 't' || peek() == 'f' || peek() == 'n') {
            const bool yes = peek() == 't';
            if (!skip_value(0)) return false;
            // true counts as 1, and false and null as 0.
            out = yes ? 1 : 0;
            return true;
        }
        double value = 0;
        // Both bounds are exclusive, so the cast always fits in int64; 1.9 becomes 1 and -1.9
        // becomes -1.
        if (!number(value) || !(value > -kInt64End && value < kInt64End)) return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }

    bool entry(std::optional<DriveEntry>& out) {
        space();
        // An element that is not an object is skipped and gives no entry.
        if (peek() != '{') return skip_value(1);  // not an object: not an entry
        DriveEntry e;
        bool has_path = false;
        const bool read = members([&](const std::string& key) {
            // A path that is not a string falls through to skip_value. A string path is converted
            // from UTF-8 by utf8_to_ansi, and one that converts to nothing yields no entry.
            if (key == "path" && peek() == '"') {
                std::string utf8;
                if (!string(utf8)) return false;
                e.path = utf8_to_ansi(utf8);
                has_path = !e.path.empty();
                return true;
            }
            if (key == "isdir") {
                std::int64_t v = 0;
                if (!whole_number(v)) return false;
                e.is_dir = v != 0;
                return true;
            }
            // A negative size refuses the whole page.
            if (key == "size") return whole_number(e.size) && e.size >= 0;
            if (key == "server_mtime") return whole_number(e.mtime);
            return skip_value(2);
        });
        if (!read) return false;
        if (has_path) out = std::move(e);
        return true;
    }

    bool list(std::vector<DriveEntry>& entries) {
        if (!take('[')) return false;
        space();
        if (take(']')) return true;
        while (true) {
            std::optional<DriveEntry> e;
            if (!entry(e)) return false;
            // Elements without a path are dropped; the rest are kept in the answer's order.
            if (e) entries.push_back(std::move(*e));
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

ListingPage read_listing_page(const Text& answer) {
    ListingPage page;
    Reader reader(answer);
    // A failed read returns a default page, dropping any entries and errno read before the
    // failure.
    if (!reader.read_answer(page)) return ListingPage{};
    // A page with a non-zero errno or no list keeps its error but no entries.
    if (!page.ok) page.entries.clear();
    return page;
}

Text drive_name(const Text& drive_path) {
    const std::size_t slash = drive_path.rfind('/');
    // Gives the part after the last slash: /a/b.txt gives b.txt, /a/ gives empty text, and a path
    // with no slash is returned whole.
    return slash == Text::npos ? drive_path : drive_path.substr(slash + 1);
}
