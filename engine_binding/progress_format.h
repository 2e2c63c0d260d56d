#pragma once
// The download list's number formats.

#include "ground/gbk_text.h"

#include <cstdint>

// Two decimals, halves away from zero, always written with exactly two decimals.
Text format_fixed2(double value);

// "0.00MB" below 1 GiB, "1.50GB" from 1 GiB on.
Text format_size(std::int64_t bytes);

// Whole "KB/S" below 1 MiB per second, whole "MB/S" from there on.
Text format_speed(std::int32_t bytes_per_second);
