#pragma once

#include "FrameEncoder.h"

#include <cstdint>

namespace media::detail {

// FFmpeg's native AAC encoder in 1024-frame blocks; the first packet (the
// encoder's priming) starts before 0, which the MPEG-4 muxer records as an
// edit list.
class AacEncoder : public FrameEncoder {
public:
    // globalHeader: the muxer stores the decoder configuration out of band, as
    // MPEG-4 does. Throws MediaError (unsupportedFormat for settings the encoder can't meet).
    AacEncoder(int sampleRate, const ChannelLayout& layout, std::int64_t bitRate, bool globalHeader);
};

} // namespace media::detail
