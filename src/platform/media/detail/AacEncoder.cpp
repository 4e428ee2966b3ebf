#include "AacEncoder.h"

#include "platform/media/MediaError.h"

namespace media::detail {

namespace {

EncoderSettings aacSettings(int sampleRate, const ChannelLayout& layout, std::int64_t bitRate, bool globalHeader)
{
    if (layout.channels() < 1 || layout.channels() > 2 || bitRate <= 0)
        throw MediaError(FailureReason::unsupportedFormat, "AAC at these settings");
    EncoderSettings s;
    s.name = "aac";
    s.sampleFormat = AV_SAMPLE_FMT_FLTP;
    s.sampleRate = sampleRate;
    // The encoder knows mono and stereo by their standard positions only.
    s.layout = ChannelLayout::standard(layout.channels());
    s.bitRate = bitRate;
    s.globalHeader = globalHeader;
    // Started cold on loud audio, the encoder codes its first frames with far
    // more error than later ones: a tone at the very first sample decoded up
    // to 3.5 dB over its own peak at 256 kbps, 5.5 dB at 96. A block of
    // silence first lets the audio's start reach it as any later onset does.
    s.leadingSilence = 1024;
    return s;
}

} // namespace

AacEncoder::AacEncoder(int sampleRate, const ChannelLayout& layout, std::int64_t bitRate, bool globalHeader)
    : FrameEncoder(aacSettings(sampleRate, layout, bitRate, globalHeader))
{
}

} // namespace media::detail
