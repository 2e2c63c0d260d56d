/*
 * Reads and writes version 1 of the download list: a header line, then one record per line as
 * tab-separated escaped fields. format_download_list converts each record's Text to UTF-8 and
 * escapes it; parse_download_list splits the text into lines, checks the header and hands each
 * line to parse_record, which unescapes, checks the field count and values, and converts back.
 * load_download_list chooses between this parser and TransferList by the file's first line, and
 * copies the file aside when lines were skipped.
 */
#include "transfers/download_list_file.h"

#include "ground/text.h"
#include "platform/system/private_file.h"
#include "platform/system/user_folders.h"
#include "transfers/transfer_list.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

constexpr const char* kHeader = "tarrow-downloads 1";
constexpr std::size_t kFields = 5;
constexpr std::size_t kDaemonFields = 7;
constexpr const char* kDaemonMark = "aria2";

// Empty is allowed, for a daemon record the daemon does not have yet; otherwise exactly 16 hex
// digits in either case.
bool valid_gid(const std::string& gid) {
    if (gid.empty()) return true;
    if (gid.size() != 16) return false;
    for (const char c : gid) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace

// A name holding a real tab, "x<TAB>y", is written as x, backslash, t, y, so a raw tab only ever
// separates fields and a raw line feed only ends a record.
std::string escape_list_field(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::optional<std::string> unescape_list_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A lone backslash at the end of the field has nothing to escape and rejects the field.
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            // Any other escape, such as backslash-x, rejects the field and with it the whole line.
            default: return std::nullopt;
        }
    }
    return out;
}

namespace {

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Lead byte classes: 0xxxxxxx needs no continuation bytes, 110xxxxx one, 1110xxxx two,
        // 11110xxx three, anything else is invalid; for example 0xE4 >> 4 is 0xE, so two follow.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // Lead bytes C0 and C1 would only give overlong two-byte forms; the size test rejects a
        // sequence cut off by the end of the string.
        if (extra < 0 || (extra == 1 && c < 0xC2) || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

std::optional<Text> list_field_text(const std::string& utf8) {
    // A NUL byte is refused even though it is valid UTF-8.
    if (!valid_utf8(utf8) || utf8.find('\0') != std::string::npos) return std::nullopt;
    return utf8_to_ansi(utf8);
}

namespace {

std::optional<Text> to_text(const std::string& utf8) { return list_field_text(utf8); }
std::string escape(const std::string& value) { return escape_list_field(value); }
std::optional<std::string> unescape(std::string_view field) { return unescape_list_field(field); }

std::optional<DownloadRecord> parse_record(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits at every tab and unescapes each piece; a trailing tab gives a final empty field,
    // which the count check below then weighs.
    while (true) {
        const std::size_t tab = line.find('\t', start);
        const auto raw = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        auto field = unescape(raw);
        if (!field) return std::nullopt;
        fields.push_back(std::move(*field));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    DownloadRecord record;
    // Seven fields count as a daemon record only when the sixth is "aria2" and the gid passes;
    // otherwise the line falls to the five-field check and is rejected.
    if (fields.size() == kDaemonFields && fields[5] == kDaemonMark && valid_gid(fields[6])) {
        record.backend = DownloadBackend::daemon;
        record.gid = fields[6];
    } else if (fields.size() != kFields) {
        return std::nullopt;
    }
    const bool daemon = record.backend == DownloadBackend::daemon;
    if (fields[0] == "paused") record.paused = true;
    else if (fields[0] != "run") return std::nullopt;
    const std::string& line_text = fields[1];
    const auto [end, ec] = std::from_chars(line_text.data(), line_text.data() + line_text.size(), record.line);
    // from_chars must consume the whole field, so "12x" or an empty field fails, and the value
    // must lie from 1 to 999.
    if (ec != std::errc{} || end != line_text.data() + line_text.size() || record.line < 1 || record.line > 999) {
        return std::nullopt;
    }
    auto path = to_text(fields[2]);
    auto name = to_text(fields[3]);
    auto folder = to_text(fields[4]);
    // Only a daemon record may have an empty folder, meaning the daemon's own.
    if (!path || !name || !folder || path->empty() || (*path)[0] != '/' || name->empty() || (folder->empty() && !daemon)) {
        return std::nullopt;
    }
    record.drive_path = std::move(*path);
    record.name = std::move(*name);
    record.folder = std::move(*folder);
    return record;
}

}  // namespace

std::filesystem::path default_download_list_file() { return platform::data_folder() / "downloads.list"; }

std::string format_download_list(const std::vector<DownloadRecord>& records) {
    std::string text = std::string(kHeader) + "\n";
    for (const DownloadRecord& r : records) {
        // Fields go out in the order parse_record reads them: state, line, drive path, name,
        // folder.
        text += (r.paused ? "paused\t" : "run\t") + std::to_string(r.line) + "\t" + escape(ansi_to_utf8(r.drive_path)) +
                "\t" + escape(ansi_to_utf8(r.name)) + "\t" + escape(ansi_to_utf8(r.folder));
        // The gid is written without escaping; on reading, valid_gid accepts only hex digits or
        // empty.
        if (r.backend == DownloadBackend::daemon) text += std::string("\t") + kDaemonMark + "\t" + r.gid;
        text += "\n";
    }
    return text;
}

LoadedDownloads parse_download_list(const std::string& text) {
    LoadedDownloads loaded;
    std::size_t start = 0;
    bool header_seen = false;
    // A last line without a line feed is still read; start then passes the end and the loop stops.
    // An empty text gives no records and no skipped lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // Lines ending in CR LF are accepted as well as LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!header_seen) {
            header_seen = true;
            // Only the first line is tested against the header; a mismatch drops the whole text
            // and counts as one skipped line.
            if (line != kHeader) {
                loaded.skipped_lines = 1;  // another format or no list at all: nothing is trusted
                return loaded;
            }
            continue;
        }
        // Blank lines are ignored and not counted as skipped.
        if (line.empty()) continue;
        if (auto record = parse_record(line)) loaded.records.push_back(std::move(*record));
        else ++loaded.skipped_lines;
    }
    return loaded;
}

LoadedDownloads load_download_list(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unopenable file is an empty list with nothing skipped.
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // rfind at position 0 is a prefix test on the first line.
    if (text.rfind("tarrow-downloads 2\n", 0) == 0) {
        // The shared list's own format: read as its programs read it.
        TransferList list(file);
        LoadedDownloads shared;
        // If the shared list cannot be read, an empty result is returned, with nothing skipped or
        // kept aside.
        if (!list.refresh()) return shared;
        list.for_each([&](const Text&, const DownloadRecord& r) { shared.records.push_back(r); });
        shared.skipped_lines = list.skipped_lines();
        shared.kept_aside = list.kept_aside();
        return shared;
    }
    LoadedDownloads loaded = parse_download_list(text);
    if (loaded.skipped_lines > 0) {
        // What could not be read is not thrown away: the next save would overwrite it.
        std::filesystem::path aside = file;
        aside += ".bad";
        // If the copy cannot be written, kept_aside stays empty even though lines were skipped.
        if (platform::write_file_atomically(aside, text)) loaded.kept_aside = aside;
    }
    return loaded;
}

bool save_download_list(const std::filesystem::path& file, const std::vector<DownloadRecord>& records) {
    return platform::write_file_atomically(file, format_download_list(records));
}
