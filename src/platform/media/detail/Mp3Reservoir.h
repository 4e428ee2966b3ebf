#pragma once

#include "Mp3Frame.h"

#include <algorithm>
#include <cstdint>

namespace media::detail {

// The bit reservoir as a stream's frames are laid out one after another, each
// frame's main data right after the previous frame's: the free bytes between
// the end of the last main data and the end of the last frame. A frame fits
// when its main data, starting no further back than its main_data_begin can
// say, ends inside its own slots.
struct Mp3Reservoir {
    std::int64_t free = 0;

    // How far back the next frame's main data starts.
    std::int64_t backFor(const Mp3Frame& frame) const { return std::min<std::int64_t>(free, frame.maxBack()); }
    bool fits(const Mp3Frame& frame) const { return frame.mainDataBytes() <= backFor(frame) + frame.slots(); }
    // The free bytes after frame (which must fit).
    void take(const Mp3Frame& frame) { free = backFor(frame) + frame.slots() - frame.mainDataBytes(); }

    // The free bytes a frame leaves in the stream it was made for, whatever
    // came before it: its main data starts main_data_begin bytes back.
    static std::int64_t after(const Mp3Frame& frame)
    {
        return frame.mainDataBegin + frame.slots() - frame.mainDataBytes();
    }
};

} // namespace media::detail
