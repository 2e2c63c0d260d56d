// The engine's safe file names: whatever bytes a name holds, one usable name comes out.

#include "engine/file_names.h"

#include <gtest/gtest.h>

namespace {

// The loop checks every requested name against the same six rules: non-empty, neither "." nor
// "..", at most 200 bytes, no '/', and at least one byte that is not a space.
TEST(SafeFileName, AlwaysAUsableName) {
    const std::string continuation(250, '\x80');
    const std::string cases[] = {
        continuation,
        continuation + ".",
        continuation + ".bin",
        std::string(250, '\xE4'),
        "\xE4\xB8" + continuation + ".",
        std::string(199, 'a') + "\xE4\xB8\xAD\xE6\x96\x87.bin",
        "  .  ",
        std::string(300, ' ') + ".",
    };
    for (const auto& requested : cases) {
        const std::string name = xldl::safe_file_name(requested);
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_LE(name.size(), 200u);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name.find_first_not_of(' '), std::string::npos);
    }
    // 199 'a' bytes, three more bytes and ".bin" make 206 bytes; the expected 196 'a' bytes plus
    // ".bin" is exactly 200, so the three-byte run is dropped whole rather than split.
    EXPECT_EQ(xldl::safe_file_name(std::string(199, 'a') + "\xE4\xB8\xAD.bin"), std::string(196, 'a') + ".bin")
        << "cut at a character boundary, keeping the extension";
}

}  // namespace
