#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// How far a batch is and how fast it goes, in seconds of audio per second of
// work, from each file's duration and how much of it is done. Kept as running
// totals, so that a progress tick costs the same in a batch of thousands.
class BatchSpeed {
public:
    explicit BatchSpeed(std::size_t inputs);

    // 0 where not known yet, or for a file that can't be extracted.
    void setDuration(std::size_t input, double seconds);
    void setFraction(std::size_t input, double fraction);

    // The mean of the files' fractions.
    double overall() const;
    // " · 14.2× · 1:05 left", or "" until there is enough to go by.
    std::string text() const;

private:
    std::vector<double> durations_;
    std::vector<double> fractions_;
    double fractionSum_ = 0;
    double known_ = 0;
    std::size_t knownCount_ = 0;
    double done_ = 0;
    std::chrono::steady_clock::time_point start_;
};
