#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

// A live progress line on standard error: a bar and the batch's text, redrawn
// in place and cut to the terminal's width, so that it never wraps. It draws
// only on a terminal that understands the redraw (not TERM=dumb) and never
// when asked to be quiet. Safe to call from any thread.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet);
    ~ProgressLine();

    void show(std::optional<double> fraction, const std::string& text);
    // Clears the line so results print on a clean one.
    void clear();
    // Runs print (which writes results or messages) with the line out of the
    // way, then draws it again below what was printed.
    void above(const std::function<void()>& print);

private:
    void draw();
    void erase();

    bool enabled_;
    bool drawn_ = false;
    std::string last_;
    std::mutex mutex_;
};
