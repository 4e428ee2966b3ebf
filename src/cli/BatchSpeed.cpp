/*
 * Turns per-input durations and fractions into a batch's progress, speed and time left. add must
 * come first for a position; until then setDuration and setFraction ignore it. Both adjust the
 * totals by differences against the input's entry in atWork_, and finish drops that entry last, so
 * no later call may name the input.
 */
#include "BatchSpeed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BatchSpeed::BatchSpeed() : start_(std::chrono::steady_clock::now()) {}

void BatchSpeed::add() { ++inputs_; }

void BatchSpeed::setDuration(std::size_t input, double seconds)
{
    if (input >= inputs_)
        return;
    AtWork& work = atWork_[input];
    // Takes back what the earlier duration gave the totals, so a second call replaces it instead
    // of counting it twice.
    if (work.duration > 0) {
        known_ -= work.duration;
        --knownCount_;
        done_ -= work.fraction * work.duration;
    }
    work.duration = seconds > 0 ? seconds : 0;
    if (work.duration > 0) {
        known_ += work.duration;
        ++knownCount_;
        done_ += work.fraction * work.duration;
    }
}

void BatchSpeed::setFraction(std::size_t input, double fraction)
{
    if (input >= inputs_)
        return;
    AtWork& work = atWork_[input];
    const double change = fraction - work.fraction;
    work.fraction = fraction;
    fractionSum_ += change;
    done_ += change * work.duration;
}

void BatchSpeed::finish(std::size_t input)
{
    // Its duration stays in the totals, which go by every input seen.
    setFraction(input, 1.0);
    atWork_.erase(input);
}

double BatchSpeed::overall() const
{
    return inputs_ == 0 ? 0.0 : std::clamp(fractionSum_ / static_cast<double>(inputs_), 0.0, 1.0);
}

std::string BatchSpeed::text() const
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Half a second in, the figure stops jumping about.
    if (elapsed < 0.5 || done_ <= 0 || knownCount_ == 0)
        return {};
    // Inputs not inspected yet are taken to be as long as the average one.
    const double total = known_ / static_cast<double>(knownCount_) * static_cast<double>(inputs_);
    // With 100 s and 200 s known among 3 inputs, total is 450 s; 90 s done in 10 s is 9×, leaving
    // 40 s.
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
