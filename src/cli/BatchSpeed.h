#pragma once

#include <chrono>
#include <string>
#include <vector>

// How fast a batch goes in seconds of audio per second of work, and when it
// will be done, from how much of each file's audio is done so far.
class BatchSpeed {
public:
    // The seconds of audio of each input; 0 where not known yet.
    explicit BatchSpeed(std::vector<double> durations);

    void setDuration(std::size_t input, double seconds);
    // " · 14.2× · 1:05 left", or "" until there is enough to go by.
    std::string text(const std::vector<double>& fractions) const;

private:
    std::vector<double> durations_;
    std::chrono::steady_clock::time_point start_;
};
