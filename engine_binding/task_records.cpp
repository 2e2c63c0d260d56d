/*
 * Lays out the engine's two records as tables of field names and byte widths, and converts values
 * to and from their bytes. build() creates the buffer and then adds every field of its table in
 * table order, giving each field either the value the record needs or an empty value. The
 * accessors declared in the header then read or write one field at a time by name through the same
 * RecordBuffer. Texts are converted with the GBK code page named in both directions, and numbers
 * are copied byte for byte from the host value.
 */
#include "engine_binding/task_records.h"

#include "ground/codepage.h"
#include "ground/text.h"

#include <cstring>

namespace {

// One field of a record: the name the accessors look it up by, and its width in bytes.
struct FieldSpec {
    const char* name;
    std::int32_t size;
};

// The widths sum to TaskParams::kSize: 4 + 4168 + 4168 + 8192 + 3 × 520 + 4 + 4 + 2 × 128 + 4 × 4
// + 8192 = 26564.
constexpr FieldSpec kTaskParamsFields[] = {
    {"nReserved", 4},      {"szTaskUrl", 4168},   {"szRefUrl", 4168},        {"szCookies", 8192},
    {"szFilename", 520},   {"szReserved0", 520},  {"szSavePath", 520},       {"hReserved", 4},
    {"bReserved", 4},      {"szReserved1", 128},  {"szReserved2", 128},      {"IsOnlyOriginal", 4},
    {"nReserved1", 4},     {"DisableAutoRename", 4}, {"IsResume", 4},        {"reserved", 8192},
};

// The widths sum to TaskInfo::kSize, 1429. The one-byte bIsOriginUsable puts every later field at
// an odd offset (fHashPercent at 1165), so the layout carries no padding.
constexpr FieldSpec kTaskInfoFields[] = {
    {"stat", 4},           {"fail_code", 4},      {"szFilename", 520},       {"szReserved0", 520},
    {"nTotalSize", 8},     {"nTotalDownload", 8}, {"fPercent", 4},           {"nReserved0", 4},
    {"nSrcTotal", 4},      {"nSrcUsing", 4},      {"nReserved1", 4},         {"nReserved2", 4},
    {"nReserved3", 4},     {"nReserved4", 4},     {"nReserved5", 8},         {"nDonationP2P", 8},
    {"nReserved6", 8},     {"nDonationOrgin", 8}, {"nDonationP2S", 8},       {"nReserved7", 8},
    {"nReserved8", 8},     {"nSpeed", 4},         {"nSpeedP2S", 4},          {"nSpeedP2P", 4},
    {"bIsOriginUsable", 1}, {"fHashPercent", 4},  {"IsCreatingFile", 4},     {"reserved", 256},
};

// Gives the host bytes of a number, sizeof(T) of them, which set_flag and TaskInfo::set write. For
// example, an int32 1 becomes 01 00 00 00.
template <typename T>
Bytes little_endian(T value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));  // the platforms we build for are little-endian
    return bytes;
}

}  // namespace

// An absent text gives an empty value, the same empty value build() passes for the fields it
// leaves unset.
Bytes to_wide_field(const std::optional<Text>& text) {
    if (!text) return {};
    return text_to_wide(*text, codepage::kCodePageGbk);
}

Text from_wide_field(const Bytes& field) {
    // The size is rounded down to even so no half unit reaches the conversion; a 5-byte field
    // keeps 4 bytes. The two zero bytes appended next end the text even when the field is full and
    // has no zero unit of its own.
    Bytes terminated(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(field.size() & ~std::size_t{1}));
    terminated.push_back(0);
    terminated.push_back(0);
    return wide_to_text(terminated, codepage::kCodePageGbk);
}

std::uint8_t* TaskParams::build(const Text& url, const Text& file_name, const Text& save_folder,
                                const std::optional<Text>& referring_url, const std::optional<Text>& cookies,
                                bool only_original, bool disable_auto_rename, bool resume) {
    // Returns null when the buffer can't be made, before any field is added.
    std::uint8_t* start = record_.create(1, 0xCC, kSize);
    if (start == nullptr) return nullptr;
    // Maps a field name to its starting value. Names with no case here, such as nReserved,
    // hReserved or reserved, get an empty value.
    auto value_of = [&](const std::string& name) -> Bytes {
        if (name == "szTaskUrl") return to_wide_field(url);
        if (name == "szRefUrl") return to_wide_field(referring_url);
        if (name == "szCookies") return to_wide_field(cookies);
        if (name == "szFilename") return to_wide_field(file_name);
        if (name == "szSavePath") return to_wide_field(save_folder);
        if (name == "bReserved") return Bytes{0};
        // Each flag is given as a single byte, 1 or 0, which is the byte flag() reads back.
        if (name == "IsOnlyOriginal") return Bytes{static_cast<std::uint8_t>(only_original ? 1 : 0)};
        if (name == "nReserved1") return Bytes{5};
        if (name == "DisableAutoRename") return Bytes{static_cast<std::uint8_t>(disable_auto_rename ? 1 : 0)};
        if (name == "IsResume") return Bytes{static_cast<std::uint8_t>(resume ? 1 : 0)};
        return {};
    };
    // Fields are added in table order and value_of is looked up once per field. add_field's result
    // is dropped, so the returned pointer reflects only whether the buffer was created.
    for (const FieldSpec& f : kTaskParamsFields) (void)record_.add_field(f.name, f.size, value_of(f.name));
    return start;
}

// Reads the whole named field and keeps the text up to its first zero unit.
Text TaskParams::text(const Text& name) const { return from_wide_field(record_.read_field(name)); }

// Returns whatever write_field reports for the name and the converted value.
bool TaskParams::set_text(const Text& name, const Text& value) { return record_.write_field(name, to_wide_field(value)); }

// A field that reads back empty counts as false; otherwise only its first byte decides.
bool TaskParams::flag(const Text& name) const {
    const Bytes bytes = record_.read_field(name);
    return !bytes.empty() && bytes[0] != 0;
}

bool TaskParams::set_flag(const Text& name, bool value) {
    // Writes a 4-byte little-endian 1 or 0, covering the whole width of a flag field.
    return record_.write_field(name, little_endian<std::int32_t>(value ? 1 : 0));
}

std::uint8_t* TaskInfo::build() {
    std::uint8_t* start = record_.create(1, 0xCC, kSize);
    if (start == nullptr) return nullptr;
    // Only stat and fail_code get starting values, 2 and 0; every other field is added with an
    // empty value.
    for (const FieldSpec& f : kTaskInfoFields) {
        Bytes value;
        if (std::strcmp(f.name, "stat") == 0) value = little_endian<std::int32_t>(2);
        if (std::strcmp(f.name, "fail_code") == 0) value = little_endian<std::int32_t>(0);
        (void)record_.add_field(f.name, f.size, value);
    }
    return start;
}

template <typename T>
T TaskInfo::get(const Text& name) const {
    const Bytes bytes = record_.read_field(name);
    // The value starts at zero, so a field shorter than T, or one that reads back empty, yields 0.
    // Reading the one-byte bIsOriginUsable as int32 gives 0.
    T value{};
    if (bytes.size() >= sizeof(T)) std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

template <typename T>
bool TaskInfo::set(const Text& name, T value) {
    return record_.write_field(name, little_endian(value));
}

// get and set are defined only in this file, so the header's accessors link only for these four
// types. An accessor of any other type needs its own line added here.
template std::int32_t TaskInfo::get<std::int32_t>(const Text&) const;
template std::int64_t TaskInfo::get<std::int64_t>(const Text&) const;
template float TaskInfo::get<float>(const Text&) const;
template std::uint8_t TaskInfo::get<std::uint8_t>(const Text&) const;
template bool TaskInfo::set<std::int32_t>(const Text&, std::int32_t);
template bool TaskInfo::set<std::int64_t>(const Text&, std::int64_t);
template bool TaskInfo::set<float>(const Text&, float);
template bool TaskInfo::set<std::uint8_t>(const Text&, std::uint8_t);
