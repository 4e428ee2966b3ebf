#include "PacketWriter.h"

#include "FlacFileWriter.h"
#include "LayoutRules.h"
#include "Mp3Muxer.h"
#include "Mp4Muxer.h"
#include "OggOpusWriter.h"
#include "VorbisComment.h"

namespace media::detail {

namespace {

using Container = AudioFileSettings::Container;

std::vector<std::uint8_t> extradata(const AVCodecParameters& par)
{
    if (!par.extradata || par.extradata_size <= 0)
        return {};
    return {par.extradata, par.extradata + par.extradata_size};
}

// The positions FFmpeg's FLAC decoder takes each count's channels to have when
// the file states none (FLAC's own orders, with FFmpeg's side channels).
std::uint64_t flacDefaultMask(int channels)
{
    static constexpr std::uint64_t masks[] = {0x4, 0x3, 0x7, 0x33, 0x607, 0x60F, 0x70F, 0x63F};
    return channels >= 1 && channels <= 8 ? masks[channels - 1] : 0;
}

} // namespace

std::unique_ptr<PacketWriter> makePacketWriter(int descriptor, Container container, const AVCodecParameters& audio,
                                               AVRational timeBase, const MediaIdentity& identity)
{
    switch (container) {
    case Container::m4a: return std::make_unique<Mp4Muxer>(descriptor, audio, timeBase, identity);
    case Container::flac: {
        std::vector<std::string> extra;
        const ChannelLayout layout = trustedLayout(audio.ch_layout);
        if (std::string mask = channelMaskLine(layout, flacDefaultMask(layout.channels())); !mask.empty())
            extra.push_back(std::move(mask));
        return std::make_unique<FlacFileWriter>(descriptor, extradata(audio), identity, extra);
    }
    case Container::mp3: return std::make_unique<Mp3Muxer>(descriptor, audio, timeBase, identity);
    case Container::ogg: return std::make_unique<OggOpusWriter>(descriptor, extradata(audio), timeBase, identity);
    default: throw MediaError(FailureReason::unsupportedFormat, "no packet writer for this container");
    }
}

} // namespace media::detail
