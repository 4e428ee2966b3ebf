#include "OutputDescription.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t stereo = 2;
constexpr std::int64_t mostKept = 8;

OutputDescription withLoudness(OutputDescription out, const AudioSettings& settings)
{
    if (settings.loudness)
        out.loudness = OutputDescription::Loudness{
            settings.loudness->integrated, settings.loudness->truePeak - outputFormat(settings.kind).peakHeadroom(settings.quality)};
    return out;
}

int clampedToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

bool copiesTrack(OutputFormat::Copies copies, SourceTrack::Coding coding)
{
    using Cp = OutputFormat::Copies;
    using Coding = SourceTrack::Coding;
    switch (copies) {
    case Cp::none: return false;
    case Cp::aacOrAlac: return coding == Coding::aac || coding == Coding::alac;
    case Cp::flac: return coding == Coding::flac;
    case Cp::mp3: return coding == Coding::mp3;
    case Cp::opus: return coding == Coding::opus;
    }
    return false;
}

std::int64_t keptChannels(OutputFormat::Channels rule, std::int64_t channels)
{
    using Ch = OutputFormat::Channels;
    switch (rule) {
    case Ch::all:
    case Ch::upToEightElseRefuse: return channels;
    case Ch::monoOrStereo: return std::min(channels, stereo);
    case Ch::upToEightElseStereo: return channels > mostKept ? stereo : channels;
    }
    return channels;
}

} // namespace

namespace {

OutputDescription describeFormat(const AudioSettings& settings, const SourceTrack& track)
{
    const OutputFormat& row = outputFormat(settings.kind);
    OutputDescription out;
    out.container = row.container;
    out.segments = row.segments;
    out.blockFrames = row.blockFrames;
    out.encoderPreRoll = row.encoderPreRoll;
    const std::int64_t channels = std::max<std::int64_t>(track.channels, 1);
    const bool original = settings.quality == AudioQuality::original;
    const bool speech = settings.quality == AudioQuality::speech;
    const bool wholeRate = track.sampleRate >= 1 && track.sampleRate == std::floor(track.sampleRate)
                        && track.sampleRate <= std::numeric_limits<int>::max();
    if (original && wholeRate && !settings.loudness && copiesTrack(row.copies, track.coding)) {
        out.codec = OutputDescription::Codec::copy;
        out.sampleRate = static_cast<std::int64_t>(track.sampleRate);
        out.channels = clampedToInt(channels);
        out.segments = OutputFormat::Segments::none;
        return out;
    }
    out.codec = row.codec;
    out.channels = speech ? 1 : clampedToInt(keptChannels(row.channels, channels));
    if (!row.lossless()) {
        out.sampleRate = row.fixedRate;
        out.bitRate = row.bitRate(settings.quality);
        if (row.preRolledFrom > 0 && (out.channels > 2 || out.bitRate < row.preRolledFrom))
            out.segments = OutputFormat::Segments::none;
        return out;
    }
    out.sampleRate = original && wholeRate ? static_cast<std::int64_t>(track.sampleRate) : settings.rate;
    out.bitDepth = original ? (track.bits > 16 ? 24 : 16) : clampedToInt(settings.bits);
    out.bigEndian = row.container == OutputDescription::Container::aiff;
    return out;
}

} // namespace

OutputDescription describeOutput(const AudioSettings& settings, const SourceTrack& track)
{
    return withLoudness(describeFormat(settings, track), settings);
}

void applyPreset(AudioSettings& settings, AudioQuality quality)
{
    struct Preset {
        std::int64_t rate;
        std::int64_t bits;
    };
    // In AudioQuality's order; Original's row is never read.
    static constexpr Preset presets[] = {{44100, 16}, {48000, 16}, {48000, 24}, {0, 0}, {16000, 16}};
    settings.quality = quality;
    // Original takes rate and depth from each source, so it leaves them be.
    if (quality == AudioQuality::original)
        return;
    settings.rate = presets[quality].rate;
    settings.bits = presets[quality].bits;
}
