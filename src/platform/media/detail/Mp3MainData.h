#pragma once

#include "Mp3Frame.h"

#include <cstdint>
#include <vector>

namespace media::detail {

// Takes each frame's main data out of one stream of Layer III frames, given
// in order: the reservoir bytes of the frames before it and its own slots.
class Mp3MainData {
public:
    // The main data of frame (its bytes, frame.size long) into mainData; false
    // when it starts before the frames given so far (a stream's first frames,
    // which drew on frames not given) or claims more than its slots hold.
    // Either way its slots are kept for the frames after it.
    bool read(const std::uint8_t* bytes, const Mp3Frame& frame, std::vector<std::uint8_t>& mainData);

private:
    // The last slots seen, up to what a main_data_begin reaches back.
    std::vector<std::uint8_t> back_;
};

} // namespace media::detail
