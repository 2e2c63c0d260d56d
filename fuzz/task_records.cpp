// The engine's records from both sides: a task-creation record the program builds is read
// by the engine as the program meant it, a status record the engine writes reads back the
// same in the program, and a record of any bytes is read without reading past it.
// The first byte picks which; the rest are texts split at NUL bytes or the record itself.

#include "engine/task_description.h"
#include "engine/wide_text.h"
#include "engine_binding/task_records.h"
#include "fuzz/fuzz_check.h"
#include "ground/codepage.h"
#include "ground/text.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kUrlBytes = 4168, kCookieBytes = 8192, kNameBytes = 520;

bool fits(const Text& text, std::size_t field_bytes) { return to_wide_field(text).size() <= field_bytes; }

void program_to_engine(const std::vector<std::string>& p) {
    const bool disable_auto_rename = !p[5].empty() && (p[5][0] & 1);
    const bool resume = p[5].empty() || (p[5][0] & 2);
    TaskParams params;
    FUZZ_CHECK(params.build(p[0], p[1], p[2], p[3], p[4], false, disable_auto_rename, resume) != nullptr);
    FUZZ_CHECK(params.record().length() == TaskParams::kSize);
    const xldl::TaskDescription d = xldl::read_task_params(params.address());
    if (fits(p[0], kUrlBytes)) FUZZ_CHECK(d.url == ansi_to_utf8(p[0]));
    if (fits(p[1], kNameBytes)) FUZZ_CHECK(d.file_name == ansi_to_utf8(p[1]));
    if (fits(p[2], kNameBytes)) FUZZ_CHECK(d.save_folder == ansi_to_utf8(p[2]));
    if (fits(p[3], kUrlBytes)) FUZZ_CHECK(d.referer == ansi_to_utf8(p[3]));
    if (fits(p[4], kCookieBytes)) FUZZ_CHECK(d.cookies == ansi_to_utf8(p[4]));
    FUZZ_CHECK(d.disable_auto_rename == disable_auto_rename);
    FUZZ_CHECK(d.resume == resume);
    FUZZ_CHECK(params.DisableAutoRename() == disable_auto_rename && params.IsResume() == resume);
    // Setting a text afterwards reaches the engine the same way.
    if (params.szFilename(p[2]) && fits(p[2], kNameBytes)) {
        FUZZ_CHECK(xldl::read_task_params(params.address()).file_name == ansi_to_utf8(p[2]));
    }
}

template <typename T>
T take(const std::string& bytes, std::size_t at) {
    T value{};
    if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

void engine_to_program(const std::vector<std::string>& p) {
    const std::string& numbers = p[1];
    xldl::TaskState s;
    s.stat = take<std::int32_t>(numbers, 0);
    s.fail_code = take<std::int32_t>(numbers, 4);
    s.total = take<std::int64_t>(numbers, 8);
    s.done = take<std::int64_t>(numbers, 16);
    s.speed = take<std::int32_t>(numbers, 24);
    s.connections = take<std::int32_t>(numbers, 28);
    s.max_connections = take<std::int32_t>(numbers, 32);
    s.file_name = p[0];
    TaskInfo info;
    FUZZ_CHECK(info.build() != nullptr);
    FUZZ_CHECK(info.record().length() == TaskInfo::kSize);
    xldl::write_task_info(s, info.address());
    FUZZ_CHECK(info.stat() == s.stat && info.fail_code() == s.fail_code);
    FUZZ_CHECK(info.nTotalSize() == s.total && info.nTotalDownload() == s.done);
    FUZZ_CHECK(info.nSpeed() == s.speed && info.nSrcUsing() == s.connections && info.nSrcTotal() == s.max_connections);
    // The name as the engine stored it (cut at a whole character), read as the program reads it.
    const Bytes field = info.record().read_field("szFilename");
    const std::string stored = xldl::utf8_from_field(field.data(), field.size());
    FUZZ_CHECK(stored.size() <= kNameBytes * 2);
    FUZZ_CHECK(info.szFilename() == utf8_to_ansi(stored));
    const int units = codepage::multi_byte_to_wide(65001, p[0].data(), static_cast<int>(p[0].size()), nullptr, 0);
    if (codepage::transcode(p[0], 65001, 65001) == p[0] && static_cast<std::size_t>(units) + 1 <= kNameBytes / 2) {
        FUZZ_CHECK(stored == p[0]);
    }
}

// A record holding whatever arrived, in a block of exactly the record's size.
void raw_to_engine(const std::uint8_t* data, std::size_t size) {
    auto record = std::make_unique<std::uint8_t[]>(TaskParams::kSize);
    std::memcpy(record.get(), data, std::min<std::size_t>(size, TaskParams::kSize));
    const xldl::TaskDescription d = xldl::read_task_params(record.get());
    (void)xldl::normalise_address(d.url);
}

void raw_to_program(const std::uint8_t* data, std::size_t size) {
    TaskInfo info;
    FUZZ_CHECK(info.build() != nullptr);
    std::memcpy(info.address(), data, std::min<std::size_t>(size, TaskInfo::kSize));
    (void)info.stat();
    (void)info.nTotalSize();
    (void)info.fPercent();
    (void)info.bIsOriginUsable();
    (void)info.szFilename();
    TaskParams params;
    FUZZ_CHECK(params.build("", "", "") != nullptr);
    std::memcpy(params.address(), data, std::min<std::size_t>(size, TaskParams::kSize));
    (void)params.szTaskUrl();
    (void)params.szCookies();
    (void)params.szFilename();
    (void)params.IsResume();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 40000) return 0;
    const std::uint8_t mode = data[0] % 4;
    ++data;
    --size;
    switch (mode) {
        case 0: program_to_engine(fuzz::pieces(data, size, 6)); break;
        case 1: engine_to_program(fuzz::pieces(data, size, 2)); break;
        case 2: raw_to_engine(data, size); break;
        default: raw_to_program(data, size); break;
    }
    return 0;
}
