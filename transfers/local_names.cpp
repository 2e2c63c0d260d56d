#include "transfers/local_names.h"

#include "ground/codepage.h"
#include "ground/text.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace local_names {
namespace {

constexpr const char* kPartialSuffix = ".tarrow-part";  // as the engine names its partial file
constexpr int kMaxNumber = 100000;

bool unusable(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find_first_not_of(' ') == std::string::npos;
}

// Cuts UTF-8 bytes to at most `bytes` without splitting a character.
std::string cut_utf8(const std::string& s, std::size_t bytes) {
    if (s.size() <= bytes) return s;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string trim_spaces(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The extension the engine keeps when it shortens a name: the last dot, not the first
// byte, and at most 16 bytes with the dot.
std::pair<std::string, std::string> split_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// `stem` + `suffix` + `ext` within kMaxNameBytes, the stem cut (and its end trimmed) to fit.
std::string fit(const std::string& stem, const std::string& suffix, const std::string& ext) {
    const std::size_t room = kMaxNameBytes - suffix.size() - ext.size();
    std::string cut = stem.size() > room ? cut_utf8(stem, room) : stem;
    if (cut.size() != stem.size()) cut = trim_spaces(cut);
    return cut + suffix + ext;
}

std::filesystem::path local_path(const Text& destination) {
    return std::filesystem::path(ansi_to_utf8(destination));
}

// Anything there, a dangling link included; a path that cannot be looked at (no access)
// counts as taken too: the name is not known to be free.
bool on_disk(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::size_t utf16_units(const Text& text) {
    return text_to_wide(text, codepage::kCodePageGbk).size() / 2 - 1;  // without the terminator
}

}  // namespace

// Cleaned in UTF-8, as the file system (and the engine) will see the name: a byte of the
// Text that starts no character has become U+FFFD there, and a "/" or a control character
// after it is replaced like any other.
Text clean_file_name(const Text& drive_name) {
    std::string name = ansi_to_utf8(drive_name);
    for (char& ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ch = '_';  // never inside a UTF-8 character
    }
    name = trim_spaces(name);
    if (name.size() > kMaxNameBytes) {
        const auto [stem, ext] = split_extension(name);
        name = fit(stem, "", ext);
    }
    if (unusable(name)) name = "download";
    return utf8_to_ansi(name);
}

Text numbered_name(const Text& clean_name, int n) {
    const auto [stem, ext] = split_extension(ansi_to_utf8(clean_name));
    return utf8_to_ansi(fit(stem, " (" + std::to_string(n) + ")", ext));
}

DestinationKeyParts destination_key_parts(std::string_view folder, std::string_view name) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return {folder, folder == "/" ? std::string_view() : std::string_view("/"), name};
}

Text destination_key(const Text& folder, const Text& name) {
    const DestinationKeyParts k = destination_key_parts(folder, name);
    Text key;
    key.reserve(k.folder.size() + k.separator.size() + k.name.size());
    key.append(k.folder).append(k.separator).append(k.name);
    return key;
}

std::optional<Text> save_path_problem(const Text& folder, const Text& name) {
    if (folder.empty()) return utf8_to_ansi("没有选择保存文件夹。");
    if (utf16_units(folder) > kMaxEngineFieldUnits) {
        return utf8_to_ansi("保存文件夹的路径超过 259 个字符，下载引擎无法使用：") + folder +
               utf8_to_ansi("。请选择路径较短的文件夹。");
    }
    if (utf16_units(name) > kMaxEngineFieldUnits) {
        return utf8_to_ansi("文件名超过 259 个字符，下载引擎无法使用：") + name;
    }
    return std::nullopt;
}

NameBatch::NameBatch(const std::vector<Text>& record_destinations, ExistingFiles existing)
    : taken_(record_destinations.begin(), record_destinations.end()), existing_(existing) {}

void NameBatch::take(const Text& destination) { taken_.insert(destination); }

bool NameBatch::taken(const Text& destination, bool first_choice) const {
    if (taken_.count(destination) != 0) return true;
    if (existing_ == ExistingFiles::elsewhere) return false;
    const std::filesystem::path path = local_path(destination);
    if (on_disk(path.string() + kPartialSuffix)) return true;
    if (first_choice && existing_ == ExistingFiles::replace) return false;
    return on_disk(path);
}

LocalName NameBatch::allocate(const Text& folder, const Text& drive_name) {
    LocalName result;
    const Text clean = clean_file_name(drive_name);
    result.wanted = destination_key(folder, clean);
    if (auto problem = save_path_problem(folder, clean)) {
        result.problem = std::move(problem);
        return result;
    }
    Text name = clean;
    for (int n = 1; taken(destination_key(folder, name), n == 1); ++n) {
        if (n > kMaxNumber) {
            result.problem = utf8_to_ansi("文件夹中同名文件太多，无法再编号：") + result.wanted;
            return result;
        }
        name = numbered_name(clean, n);
        result.numbered = true;
    }
    result.name = name;
    result.destination = destination_key(folder, name);
    take(result.destination);
    return result;
}

}  // namespace local_names
