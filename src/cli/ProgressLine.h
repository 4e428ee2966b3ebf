#pragma once

#include <mutex>
#include <optional>
#include <string>

// A live progress line on standard error: a bar and the batch's text, redrawn
// in place. It draws only on a terminal and never when asked to be quiet.
// Safe to call from any thread.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet);
    ~ProgressLine();

    void show(std::optional<double> fraction, const std::string& text);
    // Clears the line so results print on a clean one.
    void clear();

private:
    bool enabled_;
    bool drawn_ = false;
    std::string last_;
    std::mutex mutex_;
};
