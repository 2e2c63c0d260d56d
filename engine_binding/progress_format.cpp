/*
 * Formats numbers for the download list: values with two decimals, sizes in MB or GB, and speeds
 * as whole KB/S or MB/S.
 */
#include "engine_binding/progress_format.h"

#include <cmath>
#include <cstdio>

Text format_fixed2(double value) {
    // Rounds the magnitude by hand so halves go away from zero, e.g. -0.125 gives 12.5, then 13,
    // then -0.13; the tiny addend lets a product that binary rounding leaves just under .5 still
    // round up.
    const double magnitude = std::fabs(value) * 100 + 0.000000000001;
    double whole = 0;
    const double fraction = std::modf(magnitude, &whole);
    if (fraction >= 0.5) whole += 1;
    const double rounded = std::copysign(whole / 100, value);
    char buf[64];
    // %.13g drops trailing zeros, e.g. 3 gives "3" and 1.5 gives "1.5", and the lines below pad
    // back to "3.00" and "1.50".
    std::snprintf(buf, sizeof buf, "%.13g", rounded);
    Text text = buf;
    const std::size_t point = text.find('.');
    if (point == Text::npos) return text + ".00";
    while (text.size() - point - 1 < 2) text += '0';
    return text;
}

Text format_size(std::int64_t bytes) {
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    // The tolerance makes exactly 1024 MB count as GB; e.g. 1610612736 bytes gives "1.50GB".
    if (megabytes - 1024 >= -0.0000001) return format_fixed2(static_cast<double>(bytes) / 1073741824.0) + "GB";
    return format_fixed2(megabytes) + "MB";
}

Text format_speed(std::int32_t bytes_per_second) {
    const double kilobytes = static_cast<double>(bytes_per_second) / 1024.0;
    if (kilobytes - 1024 >= -0.0000001) {
        // Both branches truncate, e.g. 1536 bytes per second gives "1KB/S" and 2 621 440 gives
        // "2MB/S".
        return std::to_string(static_cast<long long>(std::trunc(static_cast<double>(bytes_per_second) / 1048576.0))) + "MB/S";
    }
    return std::to_string(static_cast<long long>(std::trunc(kilobytes))) + "KB/S";
}
