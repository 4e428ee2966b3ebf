#pragma once

#include "FFmpegOwners.h"
#include "PcmSink.h"

#include <cstdint>

namespace media::detail {

// Packed (interleaved) PCM in a sample format libswresample reads natively.
struct PcmInput {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int sampleRate = 0;
    int channels = 0;

    bool operator==(const PcmInput&) const = default;
};

// Converts PCM into a sink's sample format, rate and layout (a different
// channel count is mixed by the standard layouts of both counts). One
// resampling context serves every buffer of the same input format, so its
// filter history and the fraction of a frame it holds carry across buffers;
// a change of input format first drains the old context.
class PcmResampler {
public:
    explicit PcmResampler(PcmSink& output) : output_(output) {}

    // Throws MediaError.
    void convert(const PcmInput& input, const std::uint8_t* data, int frames);
    // Hands on the frames the resampler still holds. Throws MediaError.
    void flush();

private:
    void configure(const PcmInput& input);
    void run(const std::uint8_t* data, int frames);
    void reserve(int frames);

    PcmSink& output_;
    SwrPtr swr_;
    PcmInput input_;
    FramePtr scratch_;
};

} // namespace media::detail
