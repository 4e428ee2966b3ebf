#include "OutputDescription.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t m4aSampleRate = 44100;
constexpr std::int64_t m4aMaxChannels = 2;

int clampedToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace

OutputDescription describeOutput(const AudioSettings& settings, const SourceTrack& track)
{
    using Container = OutputDescription::Container;
    OutputDescription out;
    const std::int64_t channels = std::max<std::int64_t>(track.channels, 1);
    const bool original = settings.quality == AudioQuality::original;
    const bool wholeRate = track.sampleRate >= 1 && track.sampleRate == std::floor(track.sampleRate)
                        && track.sampleRate <= std::numeric_limits<int>::max();
    if (settings.kind == AudioKind::m4a) {
        out.container = Container::m4a;
        if (original && wholeRate
            && (track.coding == SourceTrack::Coding::aac || track.coding == SourceTrack::Coding::alac)) {
            out.codec = OutputDescription::Codec::copy;
            out.sampleRate = static_cast<std::int64_t>(track.sampleRate);
            out.channels = clampedToInt(channels);
            return out;
        }
        out.codec = OutputDescription::Codec::aac;
        out.sampleRate = m4aSampleRate;
        out.channels = clampedToInt(std::min(channels, m4aMaxChannels));
        out.bitRate = settings.quality.bitRate();
        return out;
    }
    out.container = settings.kind == AudioKind::wav ? Container::wav : Container::aiff;
    out.codec = OutputDescription::Codec::pcmInteger;
    out.sampleRate = original && wholeRate ? static_cast<std::int64_t>(track.sampleRate) : settings.rate;
    out.channels = clampedToInt(channels);
    out.bitDepth = original ? (track.bits > 16 ? 24 : 16) : clampedToInt(settings.bits);
    out.bigEndian = settings.kind == AudioKind::aiff;
    return out;
}

void applyPreset(AudioSettings& settings, AudioQuality quality)
{
    struct Preset {
        std::int64_t rate;
        std::int64_t bits;
    };
    static constexpr Preset presets[] = {{44100, 16}, {48000, 16}, {48000, 24}};
    settings.quality = quality;
    // Original takes rate and depth from each source, so it leaves them be.
    if (quality == AudioQuality::original)
        return;
    settings.rate = presets[quality].rate;
    settings.bits = presets[quality].bits;
}
