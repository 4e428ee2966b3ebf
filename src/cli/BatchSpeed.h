#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

// How far a batch is and how fast it goes, in seconds of audio per second of
// work, from each file's duration and how much of it is done. Kept as running
// totals, with only the inputs at work held one by one, so that a progress
// tick and the memory cost the same in a batch of millions.
class BatchSpeed {
public:
    BatchSpeed();

    // One more input, at the next position.
    void add();
    // 0 where not known yet, or for a file that can't be extracted.
    void setDuration(std::size_t input, double seconds);
    void setFraction(std::size_t input, double fraction);
    // The input is whole, and forgotten.
    void finish(std::size_t input);

    // How many inputs were added.
    std::size_t inputs() const { return inputs_; }
    // The mean of the files' fractions.
    double overall() const;
    // " · 14.2× · 1:05 left", or "" until there is enough to go by.
    std::string text() const;

private:
    struct AtWork {
        double duration = 0;
        double fraction = 0;
    };
    std::unordered_map<std::size_t, AtWork> atWork_;
    std::size_t inputs_ = 0;
    double fractionSum_ = 0;
    double known_ = 0;
    std::size_t knownCount_ = 0;
    double done_ = 0;
    std::chrono::steady_clock::time_point start_;
};
