#include "ReadableSamples.h"

#include "platform/media/MediaError.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace media::detail {

namespace {

MediaError unreadableBuffer() { return MediaError(FailureReason::conversionFailed, "unreadable sample buffer"); }

bool isWholeRate(double rate) { return rate >= 1 && rate <= INT_MAX && rate == std::floor(rate); }

} // namespace

const std::uint8_t* readableSamples(const SampleBuffer::Impl& buffer, PcmSpec& input, std::vector<std::uint8_t>& scratch)
{
    const StreamDescription& d = buffer.description;
    if (!isWholeRate(d.sampleRate) || d.channelsPerFrame <= 0 || d.channelsPerFrame > 64
        || (d.isNonInterleaved && d.channelsPerFrame > 1))
        throw unreadableBuffer();
    input.sampleRate = static_cast<int>(d.sampleRate);
    input.layout = d.layout();
    const int channels = input.channels();
    const int width = d.bitsPerChannel / 8;
    if (d.isFloat && (d.bitsPerChannel == 32 || d.bitsPerChannel == 64))
        input.format = d.bitsPerChannel == 32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_DBL;
    else if (!d.isFloat && d.bitsPerChannel == 8)
        input.format = AV_SAMPLE_FMT_U8;
    else if (!d.isFloat && (d.bitsPerChannel == 16 || d.bitsPerChannel == 24 || d.bitsPerChannel == 32))
        input.format = d.bitsPerChannel == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    else
        throw unreadableBuffer();

    const auto samples = static_cast<std::size_t>(buffer.frames) * static_cast<std::size_t>(channels);
    if (!buffer.data || buffer.size / static_cast<std::size_t>(width) / static_cast<std::size_t>(channels)
                            < static_cast<std::size_t>(buffer.frames))
        throw unreadableBuffer();
    const bool swap = width > 1 && d.isBigEndian != (std::endian::native == std::endian::big);
    if (!swap && width != 3 && width != 1)
        return buffer.data;

    const int outWidth = width == 3 ? 4 : width;
    scratch.resize(samples * static_cast<std::size_t>(outWidth));
    const std::uint8_t* in = buffer.data;
    std::uint8_t* out = scratch.data();
    for (std::size_t i = 0; i < samples; ++i, in += width, out += outWidth) {
        if (width == 1) {
            // libswresample reads only unsigned 8-bit samples.
            *out = static_cast<std::uint8_t>(*in ^ 0x80u);
        } else if (width == 3) {
            // Left-aligned in 32 bits keeps the sign and the full scale.
            const std::uint32_t low = d.isBigEndian ? in[2] : in[0];
            const std::uint32_t mid = in[1];
            const std::uint32_t high = d.isBigEndian ? in[0] : in[2];
            const std::uint32_t value = (high << 24) | (mid << 16) | (low << 8);
            std::memcpy(out, &value, sizeof value);
        } else {
            for (int b = 0; b < width; ++b)
                out[b] = in[width - 1 - b];
        }
    }
    return scratch.data();
}


} // namespace media::detail
