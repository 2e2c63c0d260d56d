#include "platform/system/private_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Two writers of one file at once (the window and the sign-in program both keep the
// cookies): the file is always one writer's whole text, never a mix, and no temporary
// file is left beside it.
TEST(PrivateFile, TwoWritersAtOnceLeaveOneWholeText) {
    const testing_support::TempDir dir;
    const auto file = dir.path() / "cookies.txt";
    const std::string a(200000, 'a'), b(100000, 'b');
    auto write_many = [&](const std::string& text) {
        for (int k = 0; k < 200; ++k) ASSERT_TRUE(platform::write_file_atomically(file, text));
    };
    std::thread first(write_many, a);
    std::thread second(write_many, b);
    first.join();
    second.join();
    const std::string now = read_whole(file);
    EXPECT_TRUE(now == a || now == b) << now.size();
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
