#include "fakedrive/json_text.h"

#include <cstdio>

namespace fakedrive {
namespace {

void append_unit(std::string& out, unsigned unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFF);
    out += buf;
}

}  // namespace

std::string json_string(std::string_view utf8, bool escape_slashes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c == '/' && escape_slashes) out += "\\/";
            else if (c < 0x20) append_unit(out, c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        unsigned cp = c & (0x3F >> extra);
        std::size_t j = i + 1;
        for (; j < utf8.size() && j <= i + static_cast<std::size_t>(extra); ++j) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
        }
        i = j;
        // U+1F600 becomes 0xF600 and splits into 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_unit(out, 0xD800 + (cp >> 10));
            append_unit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            append_unit(out, cp);
        }
    }
    out += '"';
    return out;
}

}  // namespace fakedrive
