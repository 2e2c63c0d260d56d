/*
 * Each class owns one RecordBuffer, filled by build() from the field table in task_records.cpp.
 * Each class exposes a getter and a setter per field it offers, and each of these names its field
 * as a string. Getters go through private helpers that decode texts, flags or numbers. Setters
 * encode the value and return write_field's result. release() passes straight on to the buffer.
 */
#pragma once
// The engine's two packed records: TaskParams describes a download to create, TaskInfo
// receives a task's state. Texts are UTF-16LE with a zero unit; numbers little-endian.

#include "engine_binding/record_buffer.h"

#include <cstdint>
#include <optional>

// Text as a UTF-16LE field value with its zero unit; nothing for an absent text.
Bytes to_wide_field(const std::optional<Text>& text);
// A field's UTF-16LE content up to its first zero unit, as GBK.
Text from_wide_field(const Bytes& field);

// Input record for a new download, built from the task's texts and three flags.
class TaskParams {
public:
    // The sum of the field widths in the table: 26564 bytes.
    static constexpr std::int32_t kSize = 26564;

    // Returns the start of the buffer, or null when it can't be made. An absent referring URL or
    // absent cookies leave their fields empty; resume defaults to on and the other two flags to
    // off.
    std::uint8_t* build(const Text& url, const Text& file_name, const Text& save_folder,
                        const std::optional<Text>& referring_url = std::nullopt,
                        const std::optional<Text>& cookies = std::nullopt, bool only_original = false,
                        bool disable_auto_rename = false, bool resume = true);
    std::uint8_t* address() const { return record_.address(); }
    void release() { record_.release(); }

    // Text getters return the field up to its first zero unit; text setters return write_field's
    // verdict.
    Text szTaskUrl() const { return text("szTaskUrl"); }
    bool szTaskUrl(const Text& v) { return set_text("szTaskUrl", v); }
    Text szRefUrl() const { return text("szRefUrl"); }
    bool szRefUrl(const Text& v) { return set_text("szRefUrl", v); }
    Text szCookies() const { return text("szCookies"); }
    bool szCookies(const Text& v) { return set_text("szCookies", v); }
    Text szFilename() const { return text("szFilename"); }
    bool szFilename(const Text& v) { return set_text("szFilename", v); }
    Text szSavePath() const { return text("szSavePath"); }
    bool szSavePath(const Text& v) { return set_text("szSavePath", v); }
    // Flag getters test only the first byte; flag setters write a full 4-byte 1 or 0.
    bool IsOnlyOriginal() const { return flag("IsOnlyOriginal"); }
    bool IsOnlyOriginal(bool v) { return set_flag("IsOnlyOriginal", v); }
    bool DisableAutoRename() const { return flag("DisableAutoRename"); }
    bool DisableAutoRename(bool v) { return set_flag("DisableAutoRename", v); }
    bool IsResume() const { return flag("IsResume"); }
    bool IsResume(bool v) { return set_flag("IsResume", v); }

    // Read-only access to the underlying buffer and all of its fields, including the ones without
    // an accessor.
    const RecordBuffer& record() const { return record_; }

private:
    // Shared by every text and flag accessor above, each of which passes its own field name.
    Text text(const Text& name) const;
    bool set_text(const Text& name, const Text& value);
    bool flag(const Text& name) const;
    bool set_flag(const Text& name, bool value);
    RecordBuffer record_;
};

// Output record for a task's state; build() starts it with stat 2 and fail_code 0 and leaves every
// other field with an empty value.
class TaskInfo {
public:
    // The sum of the field widths, 1429, which is odd because of the one-byte bIsOriginUsable.
    static constexpr std::int32_t kSize = 1429;

    // Returns the start of the buffer, or null when it can't be made.
    std::uint8_t* build();
    std::uint8_t* address() const { return record_.address(); }
    void release() { record_.release(); }

    // A number is read by copying into a zeroed T, so a field narrower than T reads as 0. Setters
    // write sizeof(T) host bytes.
    std::int32_t stat() const { return get<std::int32_t>("stat"); }
    bool stat(std::int32_t v) { return set("stat", v); }
    std::int32_t fail_code() const { return get<std::int32_t>("fail_code"); }
    bool fail_code(std::int32_t v) { return set("fail_code", v); }
    std::int32_t nSrcTotal() const { return get<std::int32_t>("nSrcTotal"); }
    bool nSrcTotal(std::int32_t v) { return set("nSrcTotal", v); }
    std::int32_t nSrcUsing() const { return get<std::int32_t>("nSrcUsing"); }
    bool nSrcUsing(std::int32_t v) { return set("nSrcUsing", v); }
    std::int32_t nSpeed() const { return get<std::int32_t>("nSpeed"); }
    bool nSpeed(std::int32_t v) { return set("nSpeed", v); }
    std::int32_t nSpeedP2S() const { return get<std::int32_t>("nSpeedP2S"); }
    bool nSpeedP2S(std::int32_t v) { return set("nSpeedP2S", v); }
    std::int32_t nSpeedP2P() const { return get<std::int32_t>("nSpeedP2P"); }
    bool nSpeedP2P(std::int32_t v) { return set("nSpeedP2P", v); }
    std::int32_t IsCreatingFile() const { return get<std::int32_t>("IsCreatingFile"); }
    bool IsCreatingFile(std::int32_t v) { return set("IsCreatingFile", v); }
    // The 8-byte fields, read and written as int64.
    std::int64_t nTotalSize() const { return get<std::int64_t>("nTotalSize"); }
    bool nTotalSize(std::int64_t v) { return set("nTotalSize", v); }
    std::int64_t nTotalDownload() const { return get<std::int64_t>("nTotalDownload"); }
    bool nTotalDownload(std::int64_t v) { return set("nTotalDownload", v); }
    std::int64_t nDonationP2P() const { return get<std::int64_t>("nDonationP2P"); }
    bool nDonationP2P(std::int64_t v) { return set("nDonationP2P", v); }
    std::int64_t nDonationOrgin() const { return get<std::int64_t>("nDonationOrgin"); }
    bool nDonationOrgin(std::int64_t v) { return set("nDonationOrgin", v); }
    std::int64_t nDonationP2S() const { return get<std::int64_t>("nDonationP2S"); }
    bool nDonationP2S(std::int64_t v) { return set("nDonationP2S", v); }
    // Read as the 4 bytes of a host float.
    float fPercent() const { return get<float>("fPercent"); }
    bool fPercent(float v) { return set("fPercent", v); }
    // Stored as one byte: any nonzero byte reads as true, and writing stores 1 or 0.
    bool bIsOriginUsable() const { return get<std::uint8_t>("bIsOriginUsable") != 0; }
    bool bIsOriginUsable(bool v) { return set<std::uint8_t>("bIsOriginUsable", v ? 1 : 0); }
    // Reaches the buffer directly rather than through helpers, with the same text conversion
    // TaskParams uses.
    Text szFilename() const { return from_wide_field(record_.read_field("szFilename")); }
    bool szFilename(const Text& v) { return record_.write_field("szFilename", to_wide_field(v)); }

    const RecordBuffer& record() const { return record_; }

private:
    // Defined in task_records.cpp and instantiated there only for int32, int64, float and uint8.
    template <typename T>
    T get(const Text& name) const;
    template <typename T>
    bool set(const Text& name, T value);
    RecordBuffer record_;
};
