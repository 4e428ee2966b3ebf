#include "OutputFormat.h"

namespace {

using C = OutputFormat::Container;
using K = OutputFormat::Codec;
using Ch = OutputFormat::Channels;
using Cp = OutputFormat::Copies;
using S = OutputFormat::Segments;

// In AudioKind's order.
const std::array<OutputFormat, 6> rows{{
    {AudioKind::m4a, C::m4a, K::aac, 44100, {96000, 160000, 256000}, 64000, Ch::monoOrStereo, Cp::aacOrAlac,
     S::preRolled, 1024, 1000 * 1024, 0, "AAC", {4.0, 1.0, 1.5}, 4.0},
    {AudioKind::wav, C::wav, K::pcmInteger, 0, {0, 0, 0}, 0, Ch::all, Cp::none, S::atOffset, 1, 0, 0, "", {}, 0.0},
    {AudioKind::aiff, C::aiff, K::pcmInteger, 0, {0, 0, 0}, 0, Ch::all, Cp::none, S::atOffset, 1, 0, 0, "", {}, 0.0},
    // Its frames are encoded side by side instead of in segments (see Segments::none).
    {AudioKind::flac, C::flac, K::flac, 0, {0, 0, 0}, 0, Ch::upToEightElseRefuse, Cp::flac, S::none, 4096, 0, 0, "",
     {}, 0.0},
    // MP3's encoder settles within frames; its seams are stitched where the bit reservoir lets them.
    {AudioKind::mp3, C::mp3, K::mp3, 44100, {128000, 192000, 320000}, 64000, Ch::monoOrStereo, Cp::mp3, S::preRolled,
     1152, 32 * 1152, 0, "MP3", {2.0, 1.0, 1.0}, 3.5},
    // Opus is defined at 48 kHz; every other rate is resampled inside the codec
    // anyway. Its segments from 72 kb/s: libopus keeps to CELT above 64 kb/s
    // for a stream (68 with its hysteresis), whatever it heard before.
    {AudioKind::opus, C::ogg, K::opus, 48000, {64000, 96000, 160000}, 32000, Ch::upToEightElseStereo, Cp::opus,
     S::preRolled, 960, 250 * 960, 72000, "Opus", {3.5, 3.5, 2.5}, 2.0},
}};

// Small, Standard or High's place in the rows' arrays; Original encodes as High.
std::size_t presetIndex(AudioQuality quality)
{
    return quality == AudioQuality::original ? 2 : static_cast<std::size_t>(quality);
}

} // namespace

std::int64_t OutputFormat::bitRate(AudioQuality quality) const
{
    return quality == AudioQuality::speech ? speechBitRate : bitRates[presetIndex(quality)];
}

double OutputFormat::peakHeadroom(AudioQuality quality) const
{
    return quality == AudioQuality::speech ? speechPeakHeadroomDb : peakHeadroomDb[presetIndex(quality)];
}

const OutputFormat& outputFormat(AudioKind kind) { return rows[static_cast<std::size_t>(kind)]; }
