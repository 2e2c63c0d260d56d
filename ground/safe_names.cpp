#include "ground/safe_names.h"

#include "ground/codepage.h"

namespace {

constexpr std::size_t kMaxNameBytes = 200;      // in Text, as the engine's file names
constexpr std::size_t kMaxUtf8Bytes = 255;      // the file system's limit, in UTF-8

std::size_t utf8_length(std::string_view character) {
    if (static_cast<unsigned char>(character[0]) < 0x80) return 1;
    return codepage::transcode(character, codepage::kCodePageGbk, codepage::kCodePageUtf8).size();
}

bool unusable(const Text& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace

Text safe_folder_name(const Text& drive_name) {
    Text name;
    name.reserve(drive_name.size());
    std::size_t utf8_bytes = 0;
    for (std::size_t i = 0; i < drive_name.size();) {
        const std::size_t length = gbk::char_length(drive_name, i);
        utf8_bytes += utf8_length(std::string_view(drive_name).substr(i, length));
        // Cut before a character that does not fit: a Chinese character takes two bytes
        // here and three on disk.
        if (name.size() + length > kMaxNameBytes || utf8_bytes > kMaxUtf8Bytes) break;
        if (length == 1) {
            const auto c = static_cast<unsigned char>(drive_name[i]);
            name += (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ? '_' : drive_name[i];
        } else {
            name.append(drive_name, i, length);
        }
        i += length;
    }
    name = gbk::trim_blanks(name);
    return unusable(name) ? Text("_") : name;
}

Text safe_relative_folder(const std::vector<Text>& drive_names) {
    Text path;
    for (const Text& name : drive_names) {
        if (!path.empty()) path += '/';
        path += safe_folder_name(name);
    }
    return path;
}
