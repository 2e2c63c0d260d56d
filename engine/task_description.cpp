/*
 * Translates between fixed-layout binary task records and the engine's structs. read_task_params
 * pulls UTF-8 text fields and two flags out of a task-creation record at fixed offsets, and
 * write_task_info stores a TaskState into a task-status record. normalise_address rewrites an
 * address's text. Numbers are copied in host byte order through memcpy.
 */
#include "engine/task_description.h"

#include "engine/wide_text.h"

#include <cstring>

namespace xldl {
namespace {

// Offsets and widths of the task-creation record.
constexpr std::size_t kTaskUrl = 4, kRefUrl = 4172, kCookies = 8340, kFilename = 16532, kSavePath = 17572;
constexpr std::size_t kUrlBytes = 4168, kCookieBytes = 8192, kNameBytes = 520;
constexpr std::size_t kDisableAutoRename = 18364, kIsResume = 18368;

// Offsets of the task-status record.
constexpr std::size_t kStat = 0, kFailCode = 4, kInfoFilename = 8, kTotalSize = 1048, kTotalDownload = 1056,
                      kPercent = 1064, kSrcTotal = 1072, kSrcUsing = 1076, kSpeed = 1152;

template <typename T>
void put(std::uint8_t* record, std::size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);  // little-endian hosts only
}

// memcpy reads a 32-bit field at any offset without relying on alignment.
std::int32_t get32(const std::uint8_t* record, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

}  // namespace

TaskDescription read_task_params(const std::uint8_t* r) {
    TaskDescription description;
    description.url = utf8_from_field(r + kTaskUrl, kUrlBytes);
    description.referer = utf8_from_field(r + kRefUrl, kUrlBytes);
    description.cookies = utf8_from_field(r + kCookies, kCookieBytes);
    description.file_name = utf8_from_field(r + kFilename, kNameBytes);
    description.save_folder = utf8_from_field(r + kSavePath, kNameBytes);
    // Any nonzero value turns a flag on.
    description.disable_auto_rename = get32(r, kDisableAutoRename) != 0;
    description.resume = get32(r, kIsResume) != 0;
    return description;
}

void write_task_info(const TaskState& s, std::uint8_t* r) {
    put<std::int32_t>(r, kStat, s.stat);
    put<std::int32_t>(r, kFailCode, s.fail_code);
    utf8_to_field(s.file_name, r + kInfoFilename, kNameBytes);
    put<std::int64_t>(r, kTotalSize, s.total);
    put<std::int64_t>(r, kTotalDownload, s.done);
    // Status 4 reports 1.0 whatever the counts; otherwise done over total, e.g. 250 of 1000 gives
    // 0.25, and an unknown total of 0 gives 0.
    const float percent = s.stat == 4 ? 1.0f : (s.total > 0 ? static_cast<float>(s.done) / static_cast<float>(s.total) : 0.0f);
    put<float>(r, kPercent, percent);
    put<std::int32_t>(r, kSrcTotal, s.max_connections);
    put<std::int32_t>(r, kSrcUsing, s.connections);
    put<std::int32_t>(r, kSpeed, s.speed);
}

std::string normalise_address(const std::string& url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // For a backslash followed by a slash, the backslash is dropped and the slash is copied on
        // the next pass.
        if (c == '\\' && i + 1 < url.size() && url[i + 1] == '/') continue;  // JSON's escaped slash
        if (c == '\\') {
            out += '/';
        } else if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace xldl
