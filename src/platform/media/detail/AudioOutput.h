#pragma once

#include "PcmConversion.h"

#include <cstdint>

namespace media::detail {

// Where an extraction's PCM ends up: an encoder and muxer (M4A) or a PCM
// container (WAV, AIFF), taking frames in its own format, in any number per call.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The sample format, rate and layout write() takes.
    virtual const PcmSpec& spec() const = 0;
    // planes hold frames in spec().format (one plane when packed). Throws MediaError.
    virtual void write(const std::uint8_t* const* planes, int frames) = 0;
    // Completes the file; it is whole only if this returns. Throws MediaError.
    virtual void finish() = 0;
};

} // namespace media::detail
