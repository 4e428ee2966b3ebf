#include "AudioFormat.h"

#include <bit>
#include <cmath>

namespace media {

namespace {

constexpr bool hostIsBigEndian = std::endian::native == std::endian::big;

bool usableWidth(int bits, bool isFloat)
{
    if (isFloat)
        return bits == 32 || bits == 64;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

// A frame count times bytesPerFrame must stay well inside an int and a
// buffer's size; no real track comes near this many channels.
constexpr std::int64_t maxChannels = 1024;

} // namespace

std::optional<AudioFormat> AudioFormat::fromStreamDescription(const StreamDescription& description)
{
    if (!description.isLinearPCM)
        return std::nullopt;
    if (!usableSampleRate(description.sampleRate))
        return std::nullopt;
    if (description.channelsPerFrame <= 0 || description.channelsPerFrame > maxChannels)
        return std::nullopt;
    if (!usableWidth(description.bitsPerChannel, description.isFloat))
        return std::nullopt;
    return AudioFormat(description);
}

bool AudioFormat::usableSampleRate(double rate) { return std::isfinite(rate) && rate >= 1000 && rate <= 768000; }

AudioFormat AudioFormat::float32Interleaved(double sampleRate, const ChannelLayout& layout)
{
    AudioFormat format = float32Interleaved(sampleRate, layout.channels());
    format.description_.channelLayout = layout;
    return format;
}

AudioFormat AudioFormat::float32Interleaved(double sampleRate, int channels)
{
    StreamDescription d;
    d.sampleRate = sampleRate;
    d.channelsPerFrame = channels;
    d.isLinearPCM = true;
    d.bitsPerChannel = 32;
    d.isFloat = true;
    d.isBigEndian = hostIsBigEndian;
    d.isNonInterleaved = false;
    return AudioFormat(d);
}

CommonFormat AudioFormat::commonFormat() const
{
    const StreamDescription& d = description_;
    if (d.isBigEndian != hostIsBigEndian)
        return CommonFormat::other;
    if (d.isFloat) {
        if (d.bitsPerChannel == 32)
            return CommonFormat::pcmFloat32;
        if (d.bitsPerChannel == 64)
            return CommonFormat::pcmFloat64;
        return CommonFormat::other;
    }
    if (d.bitsPerChannel == 16)
        return CommonFormat::pcmInt16;
    if (d.bitsPerChannel == 32)
        return CommonFormat::pcmInt32;
    return CommonFormat::other;
}

int AudioFormat::bytesPerFrame() const
{
    int bytesPerSample = description_.bitsPerChannel / 8;
    return isInterleaved() ? bytesPerSample * channels() : bytesPerSample;
}

bool AudioFormat::operator==(const AudioFormat& other) const
{
    const StreamDescription& a = description_;
    const StreamDescription& b = other.description_;
    // Byte order means nothing for one-byte samples, so it must not make two 8-bit formats differ.
    bool sameOrder = a.bitsPerChannel == 8 || a.isBigEndian == b.isBigEndian;
    return a.sampleRate == b.sampleRate && a.channelsPerFrame == b.channelsPerFrame
        && a.bitsPerChannel == b.bitsPerChannel && a.isFloat == b.isFloat && sameOrder
        && a.isNonInterleaved == b.isNonInterleaved && a.layout() == b.layout();
}

} // namespace media
