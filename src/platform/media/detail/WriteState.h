#pragma once

#include "platform/media/FailureReason.h"
#include "platform/media/MediaError.h"

#include <optional>
#include <utility>

namespace media::detail {

// Whether a file being written can take more: its first failure is kept and
// thrown again by every later call, so a full disk found while writing is
// still what finishing reports, and a finished file takes nothing more.
class WriteState {
public:
    void check() const
    {
        if (failure_)
            throw *failure_;
        if (finished_)
            throw MediaError(FailureReason::writeFailed, "the file is already complete");
    }

    // Runs a step of the writing; a MediaError it throws becomes the file's failure.
    template <typename Step>
    void guard(Step&& step)
    {
        try {
            std::forward<Step>(step)();
        } catch (const MediaError& e) {
            failure_ = e;
            throw;
        }
    }

    void finish() { finished_ = true; }

private:
    std::optional<MediaError> failure_;
    bool finished_ = false;
};

} // namespace media::detail
