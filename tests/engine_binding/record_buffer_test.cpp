/*
 * Exercises RecordBuffer, a growable byte block whose named fields are laid out one after another,
 * and the task records built on it, whose fixed offsets the engine reads and writes. Each test
 * creates a buffer and adds fields, some with initial values. It then reads and writes by name and
 * checks the raw bytes at known offsets through the at helper.
 */
#include "engine_binding/record_buffer.h"
#include "engine_binding/task_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads a T from any byte offset with memcpy, so odd offsets such as 1165 can be read without
// meeting the type's alignment.
template <typename T>
T at(const std::uint8_t* base, std::size_t offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

TEST(RecordBuffer, LaysOutFieldsByName) {
    RecordBuffer r;
    ASSERT_NE(r.create(), nullptr);
    // A default create gives 1024 bytes of room with nothing laid out yet.
    EXPECT_EQ(r.capacity(), 1024);
    EXPECT_EQ(r.length(), 0);
    ASSERT_TRUE(r.add_field("a", 8, Bytes{1, 2, 3}));
    // A duplicate name is refused, and the length stays at the 8 bytes of the first field.
    EXPECT_FALSE(r.add_field("a", 4)) << "a second field of the same name";
    EXPECT_EQ(r.length(), 8);
    // find_field counts fields from 1, and 0 means the name is not present.
    EXPECT_EQ(r.find_field("a"), 1);
    EXPECT_EQ(r.find_field("b"), 0);
    // A shorter initial value fills only the start of the 8-byte field; the rest is zero.
    EXPECT_EQ(r.read_field("a"), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(r.read_field("b").empty());
    EXPECT_FALSE(r.write_field("b", Bytes{1}));
    ASSERT_TRUE(r.write_field("a", Bytes{9, 9, 9}));
    ASSERT_TRUE(r.write_field("a", Bytes{7}));
    EXPECT_EQ(r.read_field("a"), (Bytes{7, 9, 9, 0, 0, 0, 0, 0})) << "only the value's own bytes change";
    ASSERT_TRUE(r.add_field("long", 2, Bytes{1, 2, 3, 4}));
    EXPECT_EQ(r.read_field("long"), (Bytes{1, 2})) << "a longer value is cut at the field";
}

TEST(RecordBuffer, PadsGrowsAndStartsOver) {
    RecordBuffer r;
    // In this buffer each field is padded to 4 bytes with 0xCC, and the buffer grows in steps of
    // 8, as the checks below show.
    ASSERT_NE(r.create(4, 0xCC, 8, 8), nullptr);
    ASSERT_TRUE(r.add_field("x", 1, Bytes{0x11}));
    EXPECT_EQ(r.length(), 4);
    EXPECT_EQ(r.read_field("x"), Bytes{0x11});
    EXPECT_EQ(r.address()[1], 0xCC);
    EXPECT_EQ(r.address()[3], 0xCC);
    // Worked: a length of 4 plus 20 needs 24 bytes, and capacity grows by 8 at a time until it
    // holds them.
    ASSERT_TRUE(r.add_field("y", 20, Bytes(20, 0x22)));
    EXPECT_EQ(r.capacity(), 24) << "grown in steps of 8 until it fits";
    EXPECT_EQ(r.read_field("x"), Bytes{0x11}) << "what was laid out stays";
    EXPECT_EQ(r.length(), 24);

    // Calling create again starts over: the length goes back to 0 and earlier fields are
    // forgotten.
    ASSERT_NE(r.create(), nullptr);
    EXPECT_EQ(r.length(), 0);
    EXPECT_EQ(r.find_field("x"), 0);
    // After release there is no memory left, and add_field fails instead of allocating.
    r.release();
    EXPECT_EQ(r.address(), nullptr);
    EXPECT_FALSE(r.add_field("z", 1));
}

TEST(RecordBuffer, Crc32IsTheStandardOne) {
    // 0xCBF43926 is the well-known check value of the common CRC-32 for the nine ASCII digits;
    // empty input gives 0.
    EXPECT_EQ(RecordBuffer::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(RecordBuffer::crc32(""), 0u);
}

TEST(TaskRecords, TaskParamsLayout) {
    TaskParams params;
    const std::uint8_t* p = params.build("http://a/", "\xD6\xD0.txt", "/tmp/x");  // 中.txt
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(params.record().length(), 26564);
    struct Field {
        std::size_t offset;
        std::int32_t value;
    } fields[] = {{0, 0}, {4172, 0}, {8340, 0}, {17052, 0}, {18092, 0}, {18096, 0}, {18100, 0},
                  {18356, 0}, {18360, 5}, {18364, 0}, {18368, 1}, {18372, 0}, {26560, 0}};
    // After a default build, 18360 holds 5 and 18368 holds 1; every other offset listed holds 0.
    for (const auto& f : fields) EXPECT_EQ(at<std::int32_t>(p, f.offset), f.value) << f.offset;
    // Nine units and a zero unit, the rest of the field zero.
    EXPECT_EQ(at<char16_t>(p, 4), u'h');
    EXPECT_EQ(at<char16_t>(p, 4 + 16), u'/');
    for (std::size_t i = 4 + 18; i < 4 + 4168; ++i) ASSERT_EQ(p[i], 0) << i;
    // The filename field starts at 16532 and holds UTF-16 converted from the GBK bytes passed in.
    EXPECT_EQ(at<char16_t>(p, 16532), u'中');
    EXPECT_EQ(params.szFilename(), "\xD6\xD0.txt");
    EXPECT_EQ(params.szSavePath(), "/tmp/x");
    EXPECT_TRUE(params.IsResume());
    EXPECT_FALSE(params.DisableAutoRename());

    // The trailing arguments set the values at 18356 and 18364 to 1 and the one at 18368 to 0, the
    // reverse of the defaults. Text("r") lands in the field at 4172.
    p = params.build("u", std::string(300, 'n'), "/f", Text("r"), Text(""), true, true, false);
    EXPECT_EQ(at<std::int32_t>(p, 18356), 1);
    EXPECT_EQ(at<std::int32_t>(p, 18364), 1);
    EXPECT_EQ(at<std::int32_t>(p, 18368), 0);
    EXPECT_EQ(at<char16_t>(p, 4172), u'r');
    // Worked: the 300-byte name is cut to 260 units, so its last unit sits at 16532 + 259 * 2 =
    // 16532 + 518.
    EXPECT_EQ(at<char16_t>(p, 16532 + 518), u'n') << "260 units fill the field, no zero unit";
    EXPECT_EQ(params.szFilename(), std::string(260, 'n'));
    // The setter shares the getter's name, takes the new value and returns whether it was written.
    EXPECT_TRUE(params.szTaskUrl("v"));
    EXPECT_EQ(params.szTaskUrl(), "v");
}

TEST(TaskRecords, TaskInfoLayout) {
    TaskInfo info;
    std::uint8_t* p = info.build();
    ASSERT_NE(p, nullptr);
    // TaskInfo's record is 1429 bytes, and a fresh build puts 2 in stat.
    EXPECT_EQ(info.record().length(), 1429);
    EXPECT_EQ(info.stat(), 2);
    EXPECT_EQ(info.fail_code(), 0);
    EXPECT_EQ(info.nSpeed(), 0);
    // The engine writes by offset; the getters read by name.
    const std::int64_t total = 5'000'000'000;
    // These raw writes pin the layout: each getter below must find the same bytes through its
    // field name.
    std::memcpy(p + 1048, &total, 8);
    const float percent = 0.5f;
    std::memcpy(p + 1064, &percent, 4);
    const std::int32_t speed = 12345;
    std::memcpy(p + 1152, &speed, 4);
    p[1164] = 1;
    const std::uint32_t hash = 0xA1B2C3D4;
    std::memcpy(p + 1165, &hash, 4);
    p[8] = 0x2D;  // 中
    p[9] = 0x4E;
    EXPECT_EQ(info.nTotalSize(), total);
    EXPECT_FLOAT_EQ(info.fPercent(), 0.5f);
    EXPECT_EQ(info.nSpeed(), 12345);
    EXPECT_TRUE(info.bIsOriginUsable());
    // The four bytes at 1165 read back in memory order, so the value written by memcpy appears
    // little-endian.
    EXPECT_EQ(info.record().read_field("fHashPercent"), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
    // Bytes 8 and 9 hold one UTF-16 unit, which szFilename converts to GBK.
    EXPECT_EQ(info.szFilename(), "\xD6\xD0");
    EXPECT_TRUE(info.nTotalDownload(7));
    // Setting nTotalDownload writes a 64-bit value at offset 1056.
    EXPECT_EQ(at<std::int64_t>(p, 1056), 7);
}

}  // namespace
