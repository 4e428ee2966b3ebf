#include "BatchSpeed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BatchSpeed::BatchSpeed(std::size_t inputs)
    : durations_(inputs, 0.0), fractions_(inputs, 0.0), start_(std::chrono::steady_clock::now())
{
}

void BatchSpeed::setDuration(std::size_t input, double seconds)
{
    if (input >= durations_.size())
        return;
    double& duration = durations_[input];
    if (duration > 0) {
        known_ -= duration;
        --knownCount_;
        done_ -= fractions_[input] * duration;
    }
    duration = seconds > 0 ? seconds : 0;
    if (duration > 0) {
        known_ += duration;
        ++knownCount_;
        done_ += fractions_[input] * duration;
    }
}

void BatchSpeed::setFraction(std::size_t input, double fraction)
{
    if (input >= fractions_.size())
        return;
    const double change = fraction - fractions_[input];
    fractions_[input] = fraction;
    fractionSum_ += change;
    done_ += change * durations_[input];
}

double BatchSpeed::overall() const
{
    return fractions_.empty() ? 0.0 : std::clamp(fractionSum_ / static_cast<double>(fractions_.size()), 0.0, 1.0);
}

std::string BatchSpeed::text() const
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Half a second in, the figure stops jumping about.
    if (elapsed < 0.5 || done_ <= 0 || knownCount_ == 0)
        return {};
    // Inputs not inspected yet are taken to be as long as the average one.
    const double total = known_ / static_cast<double>(knownCount_) * static_cast<double>(durations_.size());
    const double speed = done_ / elapsed;
    const auto left = static_cast<long long>(std::ceil(std::max(0.0, total - done_) / speed));
    char text[64];
    if (left >= 3600)
        std::snprintf(text, sizeof text, " · %.1f× · %lld:%02lld:%02lld left", speed, left / 3600, left / 60 % 60,
                      left % 60);
    else
        std::snprintf(text, sizeof text, " · %.1f× · %lld:%02lld left", speed, left / 60, left % 60);
    return text;
}
