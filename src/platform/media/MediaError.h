#pragma once

#include "FailureReason.h"

#include <stdexcept>
#include <string>

namespace media {

// A failure of a media or file operation. what() is the reason's plain
// sentence for the user; detail() carries the underlying library or system
// text for diagnostics (the command line's --verbose), never for the user.
class MediaError : public std::runtime_error {
public:
    using Reason = FailureReason;

    explicit MediaError(FailureReason reason, std::string detail = {})
        : std::runtime_error(std::string(reasonSentence(reason))), reason_(reason), detail_(std::move(detail))
    {
    }

    FailureReason reason() const { return reason_; }
    const std::string& detail() const { return detail_; }

private:
    FailureReason reason_;
    std::string detail_;
};

// Segments of one file that can't be joined where they meet (two encoders'
// streams with no common point to pass from one to the other): the file is
// sound, and one encoder from the start makes it.
class SegmentsDontMeet : public MediaError {
public:
    explicit SegmentsDontMeet(std::string detail) : MediaError(FailureReason::encodingFailed, std::move(detail)) {}
};

} // namespace media
