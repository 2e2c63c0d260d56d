// The connections' receive buffer is fixed only where the system grants the whole of it;
// anywhere else the kernel's own tuning stays, so a far server is never held to a small window.

#include "engine/receive_buffer.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

TEST(ReceiveBuffer, FixedOnlyWhereTheSystemGrantsItWhole) {
    testing_support::TempDir dir;
    const auto limit = dir.path() / "rmem_max";
    const struct {
        const char* written;  // nullptr: no such file
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"33554432\n", xldl::kReceiveBuffer},
        {"2097152\n", xldl::kReceiveBuffer},
        {"2097151\n", std::nullopt},
        {"212992\n", std::nullopt},  // Debian's default
        {"", std::nullopt},
        {"lots\n", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(limit);
        if (c.written != nullptr) std::ofstream(limit) << c.written;
        EXPECT_EQ(xldl::receive_buffer(limit), c.expected) << (c.written ? c.written : "(none)");
    }
}

}  // namespace
