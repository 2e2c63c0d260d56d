/*
 * Checks the progress text formatters against tables of input and expected text; each failing case
 * prints its input.
 */
#include "engine_binding/progress_format.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressFormat, Sizes) {
    // Sizes below 1073741824 bytes print as megabytes with two decimals, and gigabytes from there
    // on. 5242 bytes is about 0.0049991 MB, so it prints 0.00; 5243 is about 0.0050001 MB, so it
    // rounds up to 0.01.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.00MB"},          {1048576, "1.00MB"},       {1073741823, "1024.00MB"}, {1073741824, "1.00GB"},
        {1610612736, "1.50GB"}, {5242, "0.00MB"},          {5243, "0.01MB"},          {1100000000000, "1024.45GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(ProgressFormat, Speeds) {
    // Speeds are divided by 1024 and the fraction is dropped. 1536 gives 1KB/S and 1048575 gives
    // 1023KB/S, and a negative speed keeps its sign.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0KB/S"},       {1023, "0KB/S"},    {1536, "1KB/S"}, {1048575, "1023KB/S"},
        {1048576, "1MB/S"}, {3670016, "3MB/S"}, {-2048, "-2KB/S"},
    };
    for (const auto& [speed, text] : cases) EXPECT_EQ(format_speed(speed), text) << speed;
}

TEST(ProgressFormat, FixedTwoDecimals) {
    // 2.675 and -1.005 are stored in binary just below the half, yet they must round outward to
    // 2.68 and -1.01. Plain printf-style rounding of the double would give 2.67 and -1.00.
    const std::pair<double, const char*> cases[] = {
        {0, "0.00"},     {50, "50.00"},   {100, "100.00"}, {0.125, "0.13"},   {2.675, "2.68"},
        {-1.005, "-1.01"}, {12.3, "12.30"}, {99.999, "100.00"}, {1e6 + 0.5, "1000000.50"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_fixed2(value), text) << value;
}

}  // namespace
