#include "TimeLabel.h"

#include <cmath>
#include <cstdio>

std::string timeLabel(double seconds)
{
    // 2^63 s and more no longer fit a whole count of seconds; nothing that
    // long is a real video, so it reads like an unknown duration.
    constexpr double tooLong = 9223372036854775808.0;
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= tooLong)
        return "—";
    const auto whole = static_cast<long long>(seconds);
    const long long minutes = whole / 60;
    const long long rest = whole % 60;
    // Truncated, not rounded, from the double difference: 1.15 reads 0:01.14.
    const auto hundredths = static_cast<long long>((seconds - static_cast<double>(whole)) * 100);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", minutes, rest, hundredths);
    return text;
}
