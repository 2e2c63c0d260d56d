#include "ground/safe_names.h"

#include "ground/text.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::size_t kMaxNameBytes = 200;  // in Text, as the engine's file names
constexpr std::size_t kMaxUtf8Bytes = 255;  // the file system's limit, in UTF-8

bool unusable(const Text& name) { return name.empty() || name == "." || name == ".."; }

std::size_t utf8_char_length(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

// The name is cleaned as the file system will see it, in UTF-8: a byte that starts no
// character of the Text (a lead byte before "/" or a control character) has become U+FFFD
// there, and what follows it is a character of its own, cleaned like any other.
Text safe_folder_name(const Text& drive_name) {
    const std::string utf8 = ansi_to_utf8(drive_name);
    std::string name;
    name.reserve(utf8.size());
    std::size_t text_bytes = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = std::min(utf8_char_length(lead), utf8.size() - i);
        const bool plain = length > 1 || !(lead < 0x20 || lead == 0x7F || lead == '/' || lead == '\\');
        const std::string piece = plain ? utf8.substr(i, length) : std::string("_");
        const std::size_t in_text = length == 1 ? 1 : utf8_to_ansi(piece).size();
        // Cut before a character that does not fit: a Chinese character takes two bytes
        // in Text and three on disk.
        if (text_bytes + in_text > kMaxNameBytes || name.size() + piece.size() > kMaxUtf8Bytes) break;
        name += piece;
        text_bytes += in_text;
        i += length;
    }
    const Text cleaned = gbk::trim_blanks(utf8_to_ansi(name));
    return unusable(cleaned) ? Text("_") : cleaned;
}

Text safe_relative_folder(const std::vector<Text>& drive_names) {
    Text path;
    for (const Text& name : drive_names) {
        if (!path.empty()) path += '/';
        path += safe_folder_name(name);
    }
    return path;
}
