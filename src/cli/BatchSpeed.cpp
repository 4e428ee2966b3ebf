#include "BatchSpeed.h"

#include <cmath>
#include <cstdio>

BatchSpeed::BatchSpeed(std::vector<double> durations)
    : durations_(std::move(durations)), start_(std::chrono::steady_clock::now())
{
}

void BatchSpeed::setDuration(std::size_t input, double seconds)
{
    if (input < durations_.size())
        durations_[input] = seconds > 0 ? seconds : 0;
}

std::string BatchSpeed::text(const std::vector<double>& fractions) const
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    double done = 0;
    double known = 0;
    std::size_t knownCount = 0;
    for (std::size_t i = 0; i < durations_.size(); ++i) {
        if (durations_[i] <= 0)
            continue;
        known += durations_[i];
        ++knownCount;
        if (i < fractions.size())
            done += fractions[i] * durations_[i];
    }
    // Half a second in, the figure stops jumping about.
    if (elapsed < 0.5 || done <= 0 || knownCount == 0)
        return {};
    // Inputs not inspected yet are taken to be as long as the average one.
    const double total = known / static_cast<double>(knownCount) * static_cast<double>(durations_.size());
    const double speed = done / elapsed;
    const auto left = static_cast<long long>(std::ceil(std::max(0.0, total - done) / speed));
    char text[64];
    if (left >= 3600)
        std::snprintf(text, sizeof text, " · %.1f× · %lld:%02lld:%02lld left", speed, left / 3600, left / 60 % 60,
                      left % 60);
    else
        std::snprintf(text, sizeof text, " · %.1f× · %lld:%02lld left", speed, left / 60, left % 60);
    return text;
}
