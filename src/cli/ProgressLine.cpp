#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

ProgressLine::ProgressLine(bool quiet) : enabled_(!quiet && ::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show(std::optional<double> fraction, const std::string& text)
{
    if (!enabled_)
        return;
    constexpr int width = 24;
    std::string bar;
    if (fraction) {
        int filled = static_cast<int>(std::clamp(*fraction, 0.0, 1.0) * width);
        bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
    }
    std::string line = bar + text;
    std::lock_guard lock(mutex_);
    if (line == last_)
        return;
    last_ = line;
    // Carriage return and erase-line redraw in place without scrolling.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::clear()
{
    std::lock_guard lock(mutex_);
    if (!drawn_)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
    last_.clear();
}
