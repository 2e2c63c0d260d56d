#pragma once
// A JSON string literal of UTF-8 text, for the one-object-per-line output scripts read.

#include <string>

// Quotes, backslashes and control characters escaped; bytes that are not valid UTF-8
// become U+FFFD, so every line stays valid JSON.
std::string json_string(const std::string& utf8);
