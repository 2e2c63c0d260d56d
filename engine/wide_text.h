#pragma once
// UTF-16LE record fields to and from UTF-8, for the engine's records.

#include <cstddef>
#include <cstdint>
#include <string>

namespace xldl {

// The UTF-16LE text at `field` (at most `bytes` bytes, up to its first zero unit) as UTF-8;
// unpaired surrogates become U+FFFD.
std::string utf8_from_field(const std::uint8_t* field, std::size_t bytes);

// Writes `utf8` into a field of `bytes` bytes as UTF-16LE with a zero unit, cut at a
// whole character so the zero unit always fits; the rest of the field is zeroed.
void utf8_to_field(const std::string& utf8, std::uint8_t* field, std::size_t bytes);

}  // namespace xldl
