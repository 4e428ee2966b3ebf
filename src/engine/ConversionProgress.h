#pragma once

#include <functional>

// Turns buffer time stamps into this file's progress, thinned to steps of more
// than 0.008 and held below 1.0 until the file has been installed.
class ConversionProgress {
public:
    ConversionProgress(double duration, std::function<void(double)> report)
        : duration_(duration < 0.01 ? 0.01 : duration), report_(std::move(report))
    {
    }

    void bufferHandled(double presentationTime);
    void finished() const;

private:
    double duration_;
    double last_ = -1.0;
    std::function<void(double)> report_;
};
