/*
 * Reads the head of an HTTP/1.x answer taken from the network. head_length finds where the head
 * ends in the bytes received so far. parse_answer_head checks the status line and keeps only seven
 * named headers, dropping malformed lines. offered_length and whole_file_body then use those
 * fields to decide how long the file is and whether the body is the whole file from byte 0.
 * Numbers are accepted only as plain digit strings.
 */
#include "engine/answer_head.h"

#include <cctype>
#include <string>

namespace xldl {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Only ASCII digits, whatever the locale.
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The characters a header name may hold; any other one drops the whole header line.
bool token_char(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

// lower_case must already be lower case, since only `name` is folded: "Content-Length" matches
// "content-length".
bool same_name(std::string_view name, std::string_view lower_case) {
    if (name.size() != lower_case.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != lower_case[i]) return false;
    }
    return true;
}

// Up to 18 digits and nothing else; -1 otherwise.
std::int64_t number_of(std::string_view text) {
    // Eighteen digits keep the value below 10^18, well under the int64 maximum, so the sum cannot
    // overflow; signs, spaces and empty text give -1.
    if (text.empty() || text.size() > 18) return -1;
    std::int64_t value = 0;
    for (const char ch : text) {
        if (!is_digit(ch)) return -1;
        value = value * 10 + (ch - '0');
    }
    return value;
}

// "bytes 0-0/1234" or "bytes */1234": the total, -1 when it is missing or "*".
std::int64_t total_of_range(std::string_view content_range) {
    const std::size_t slash = content_range.rfind('/');
    return slash == std::string_view::npos ? -1 : number_of(trimmed(content_range.substr(slash + 1)));
}

}  // namespace

std::size_t head_length(std::string_view bytes) {
    // Accepts both bare and CRLF line ends: "HTTP/1.1 200 OK\r\n\r\n" has its first newline at
    // index 16 and returns 19, its full length.
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
        if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
    }
    return std::string_view::npos;
}

std::optional<AnswerHead> parse_answer_head(std::string_view head) {
    std::size_t eol = head.find('\n');
    std::string_view status_line = head.substr(0, eol);
    if (!status_line.empty() && status_line.back() == '\r') status_line.remove_suffix(1);
    // "HTTP/1.1 206 Partial Content"; the reason may be missing.
    if (status_line.size() < 12 || status_line.substr(0, 5) != "HTTP/" || !is_digit(status_line[5]) ||
        status_line[6] != '.' || !is_digit(status_line[7]) || status_line[8] != ' ' || !is_digit(status_line[9]) ||
        !is_digit(status_line[10]) || !is_digit(status_line[11]) ||
        (status_line.size() > 12 && status_line[12] != ' ')) {
        return std::nullopt;
    }
    AnswerHead out;
    // For "HTTP/1.1 206 Partial Content" the digits at indexes 9 to 11 give 206.
    out.status = (status_line[9] - '0') * 100 + (status_line[10] - '0') * 10 + (status_line[11] - '0');
    while (eol != std::string_view::npos) {
        const std::size_t start = eol + 1;
        eol = head.find('\n', start);
        std::string_view line = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        // Lines with no name before a colon are skipped.
        if (line.empty() || colon == std::string_view::npos || colon == 0) continue;  // and folded lines
        const std::string_view name = line.substr(0, colon);
        bool valid = true;
        // One bad character in the name, or a control byte other than tab in the value, drops the
        // whole header.
        for (const char ch : name) valid = valid && token_char(ch);
        const std::string_view value = trimmed(line.substr(colon + 1));
        for (const char ch : value) {
            const auto c = static_cast<unsigned char>(ch);
            valid = valid && (c >= 0x20 || c == '\t') && c != 0x7F;
        }
        if (!valid) continue;
        std::string* field = same_name(name, "etag")             ? &out.etag
                             : same_name(name, "last-modified")  ? &out.last_modified
                             : same_name(name, "content-range")  ? &out.content_range
                             : same_name(name, "content-length") ? &out.content_length
                             : same_name(name, "location")       ? &out.location
                             : same_name(name, "transfer-encoding") ? &out.transfer_encoding
                             : same_name(name, "content-encoding")  ? &out.content_encoding
                                                                 : nullptr;
        // A repeated header keeps its last value.
        if (field) *field = std::string(value);
    }
    return out;
}

std::int64_t offered_length(const AnswerHead& head) {
    if (head.status == 206) return total_of_range(head.content_range);
    if (head.status == 200) return number_of(head.content_length);
    // A 416 whose range total is 0 means an empty file, since a range from byte 0 cannot be
    // served; any other 416 gives -1.
    if (head.status == 416 && total_of_range(head.content_range) == 0) return 0;
    return -1;
}

std::int64_t whole_file_body(const AnswerHead& head) {
    if (!head.transfer_encoding.empty()) return -1;
    if (!head.content_encoding.empty() && !same_name(head.content_encoding, "identity")) return -1;
    const std::int64_t length = offered_length(head);
    // A 200 returns its Content-Length as it is (-1 when missing); any other status without a
    // positive length gives -1.
    if (head.status == 200 || length <= 0) return head.status == 200 ? length : -1;
    if (head.status != 206) return -1;
    // "bytes 0-(length-1)/length", and the Content-Length, where there is one, agrees.
    const std::string_view range = trimmed(head.content_range);
    // Example: length 1234 expects "0-1233/1234"; "bytes 0-999/1234" is only a part and gives -1.
    const std::string expected = "0-" + std::to_string(length - 1) + "/" + std::to_string(length);
    if (range.size() < 6 || !same_name(range.substr(0, 5), "bytes") || trimmed(range.substr(5)) != expected) return -1;
    // A missing Content-Length is accepted; one that is present must equal the range total.
    if (!head.content_length.empty() && number_of(head.content_length) != length) return -1;
    return length;
}

}  // namespace xldl
