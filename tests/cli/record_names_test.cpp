// Names beyond the BMP in the engine's records: UTF-16 with surrogate pairs in the fields,
// and the same Text back out, up to the longest name a field holds. (Longer ones are
// refused before a record is built: transfers/local_names.)

#include "engine_binding/task_records.h"
#include "ground/text.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordNames, NamesBeyondTheBmpTravelAsSurrogatePairs) {
    const Text name = utf8_to_ansi("😀 테스트.txt");
    TaskParams params;
    ASSERT_NE(params.build("http://127.0.0.1/x", name, utf8_to_ansi("/下载/𠀀")), nullptr);
    const Bytes field = params.record().read_field("szFilename");
    ASSERT_GE(field.size(), 6u);
    EXPECT_EQ(Bytes(field.begin(), field.begin() + 6), (Bytes{0x3D, 0xD8, 0x00, 0xDE, 0x20, 0x00}));
    EXPECT_EQ(params.szFilename(), name);
    EXPECT_EQ(params.szSavePath(), utf8_to_ansi("/下载/𠀀"));

    TaskInfo info;
    ASSERT_NE(info.build(), nullptr);
    ASSERT_TRUE(info.szFilename(name));
    EXPECT_EQ(info.szFilename(), name);

    // 259 units fit beside the zero unit: 129 pairs and one more unit.
    std::string fits;
    for (int i = 0; i < 129; ++i) fits += "😀";
    fits += "a";
    EXPECT_TRUE(params.szFilename(utf8_to_ansi(fits)));
    EXPECT_EQ(params.szFilename(), utf8_to_ansi(fits));
}

}  // namespace
