#include "ProgressLine.h"

#include "Utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool canRedraw()
{
    const char* term = std::getenv("TERM");
    return ::isatty(STDERR_FILENO) == 1 && !(term && std::strcmp(term, "dumb") == 0);
}

// Asked each time, since the window may have been resized meanwhile.
int terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0)
            return value;
    }
    return 80;
}

} // namespace

ProgressLine::ProgressLine(bool quiet) : enabled_(!quiet && canRedraw()) {}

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
    // A file name may hold control characters, which would move the cursor.
    std::string line = validUtf8(bar + text);
    std::replace_if(line.begin(), line.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }, '?');
    // One column short of the width: some terminals wrap on writing the last one.
    line = cutToColumns(line, std::max(1, terminalColumns() - 1));
    std::lock_guard lock(mutex_);
    if (line == last_)
        return;
    last_ = line;
    draw();
}

void ProgressLine::clear()
{
    std::lock_guard lock(mutex_);
    erase();
    last_.clear();
}

void ProgressLine::above(const std::function<void()>& print)
{
    std::lock_guard lock(mutex_);
    const bool wasDrawn = drawn_;
    erase();
    print();
    if (wasDrawn)
        draw();
}

void ProgressLine::draw()
{
    // Carriage return and erase-line redraw in place without scrolling.
    std::fprintf(stderr, "\r\033[K%s", last_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::erase()
{
    if (!drawn_)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}
