#pragma once
// The head of an HTTP/1.x answer as the probe reads it: the status and the few headers
// that say what the file is and where it went. The bytes come from the network: anything
// malformed is refused or left out, never trusted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xldl {

struct AnswerHead {
    int status = 0;
    std::string etag, last_modified, content_range, content_length, location, transfer_encoding, content_encoding;
};

// The length of the head at the start of `bytes`, up to and with its blank line; npos
// while more bytes are needed.
[[nodiscard]] std::size_t head_length(std::string_view bytes);

// Nothing when the status line is not "HTTP/x.y NNN ...". A header whose value holds a
// control byte is left out: these values end up in files of one value a line.
[[nodiscard]] std::optional<AnswerHead> parse_answer_head(std::string_view head);

// The length of the whole file this answer to a range from byte 0 tells, -1 when it does
// not: the total of Content-Range for 206 (and 416 of an empty file), Content-Length for 200.
[[nodiscard]] std::int64_t offered_length(const AnswerHead& head);

// The length of the body when it is the whole file, plain, from its first byte: 200 with
// Content-Length, or 206 of "bytes 0-(n-1)/n". -1 for anything else (a part of the file,
// chunked or compressed bodies, no length).
[[nodiscard]] std::int64_t whole_file_body(const AnswerHead& head);

}  // namespace xldl
