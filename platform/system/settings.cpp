/*
 * Keeps the settings in an ordered map that the constructor loads once and each set() rewrites
 * whole. The file therefore lists keys sorted with values escaped, and a missing or unreadable
 * file just starts empty.
 */
#include "platform/system/settings.h"

#include "platform/system/private_file.h"
#include "platform/system/user_folders.h"

#include <fstream>
#include <sstream>

namespace platform {

namespace {

// A value may hold any byte: backslash and line ends are written escaped.
std::string escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end is kept as itself. Any other escaped character but n and r
        // stands for itself, so a doubled backslash gives one.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

}  // namespace

std::filesystem::path Settings::default_file() { return config_folder() / "settings.conf"; }

Settings::Settings(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        // Comments, blank lines and lines with no key before '=' are skipped. A later duplicate
        // key overwrites an earlier one.
        if (line.empty() || line[0] == '#' || eq == std::string::npos || eq == 0) continue;
        values_[line.substr(0, eq)] = unescape(line.substr(eq + 1));
    }
}

std::optional<std::string> Settings::get(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool Settings::set(const std::string& key, const std::string& value) {
    // The value stays in memory even when the write fails.
    values_[key] = value;
    std::ostringstream text;
    text << "# Tarrow's settings\n";
    for (const auto& [k, v] : values_) text << k << '=' << escape(v) << '\n';
    return write_file_atomically(file_, text.str(), 0600);
}

}  // namespace platform
