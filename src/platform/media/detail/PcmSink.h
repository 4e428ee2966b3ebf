#pragma once

#include "FFmpegOwners.h"

#include <cstdint>

namespace media::detail {

// Where converted PCM goes: frames in the sink's own sample format, rate and
// channel layout, in any number per call.
class PcmSink {
public:
    virtual AVSampleFormat sampleFormat() const = 0;
    virtual int sampleRate() const = 0;
    virtual const AVChannelLayout& channelLayout() const = 0;
    // planes hold frames in sampleFormat() (one plane when packed). Throws MediaError.
    virtual void write(const std::uint8_t* const* planes, int frames) = 0;

protected:
    ~PcmSink() = default;
};

} // namespace media::detail
