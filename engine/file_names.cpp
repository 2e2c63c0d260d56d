#include "engine/file_names.h"

#include <system_error>

namespace xldl {
namespace {

constexpr std::size_t kMaxNameBytes = 200;  // leaves room for "(n)" and the partial suffix within 255
constexpr const char* kPartialSuffix = ".tarrow-part";

// Cuts `s` to at most `bytes` bytes without splitting a UTF-8 character. A run of
// continuation bytes longer than any character is not UTF-8: it is cut where it stands.
std::string cut_utf8(const std::string& s, std::size_t bytes) {
    if (s.size() <= bytes) return s;
    std::size_t end = bytes;
    while (end > 0 && bytes - end < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = bytes;
    return s.substr(0, end);
}

bool unusable(const std::string& name) { return name.empty() || name == "." || name == ".."; }

std::pair<std::string, std::string> split_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string safe_file_name(const std::string& requested) {
    std::string name;
    for (const char ch : requested) {
        const auto c = static_cast<unsigned char>(ch);
        name += (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') ? '_' : ch;
    }
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (unusable(name)) name = "download";
    if (name.size() > kMaxNameBytes) {
        auto [stem, ext] = split_extension(name);
        name = cut_utf8(stem, kMaxNameBytes - ext.size()) + ext;
    }
    // Shortening may leave only the extension, or a lone dot; and a name ending in spaces
    // after the cut is harmless but one made only of them is not.
    if (unusable(name) || name.find_first_not_of(' ') == std::string::npos) name = "download";
    return name;
}

std::string free_file_name(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::exists(folder / name, ec)) return name;
    const auto [stem, ext] = split_extension(name);
    for (int n = 1;; ++n) {
        const std::string candidate = stem + "(" + std::to_string(n) + ")" + ext;
        if (!std::filesystem::exists(folder / candidate, ec)) return candidate;
    }
}

std::string partial_file_name(const std::string& name) { return name + kPartialSuffix; }

}  // namespace xldl
