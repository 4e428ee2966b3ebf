#pragma once

#include "platform/media/MediaError.h"

#include <ebur128.h>

#include <cstddef>
#include <memory>

namespace media::detail {

struct Ebur128StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
// One libebur128 meter's state, owned.
using Ebur128State = std::unique_ptr<ebur128_state, Ebur128StateDeleter>;

// Feeds interleaved float frames to a meter; its only failure is an allocation's.
inline void addFrames(ebur128_state* state, const float* interleaved, std::size_t frames)
{
    if (frames > 0 && ebur128_add_frames_float(state, interleaved, frames) != EBUR128_SUCCESS)
        throw MediaError(FailureReason::noMemory);
}

} // namespace media::detail
