#include "AacFileOutput.h"

namespace media::detail {

AacFileOutput::AacFileOutput(int descriptor, int sampleRate, const ChannelLayout& layout, std::int64_t bitRate,
                             const MediaIdentity& identity)
    : encoder_(sampleRate, layout, bitRate, true), muxer_(descriptor, encoder_.context(), identity)
{
}

void AacFileOutput::write(const std::uint8_t* const* planes, int frames)
{
    encoder_.write(planes, frames, [this](AVPacket& packet) { muxer_.write(packet); });
}

void AacFileOutput::finish()
{
    encoder_.finish([this](AVPacket& packet) { muxer_.write(packet); });
    muxer_.finish();
}

} // namespace media::detail
