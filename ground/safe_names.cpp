#include "ground/safe_names.h"

namespace {

constexpr std::size_t kMaxNameBytes = 200;  // as the engine's file names: room left within 255

bool unusable(const Text& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace

Text safe_folder_name(const Text& drive_name) {
    Text name;
    name.reserve(drive_name.size());
    for (std::size_t i = 0; i < drive_name.size();) {
        const std::size_t length = gbk::char_length(drive_name, i);
        if (name.size() + length > kMaxNameBytes) break;  // cut before a character that does not fit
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
