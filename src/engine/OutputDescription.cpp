#include "OutputDescription.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t m4aSampleRate = 44100;
constexpr std::int64_t m4aMaxChannels = 2;

int clampedToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace

OutputDescription describeOutput(const AudioSettings& settings, std::int64_t trackChannels)
{
    using Container = OutputDescription::Container;
    OutputDescription out;
    const std::int64_t channels = std::max<std::int64_t>(trackChannels, 1);
    if (settings.kind == AudioKind::m4a) {
        out.container = Container::m4a;
        out.codec = OutputDescription::Codec::aac;
        out.sampleRate = m4aSampleRate;
        out.channels = clampedToInt(std::min(channels, m4aMaxChannels));
        out.bitRate = settings.quality.bitRate();
        return out;
    }
    out.container = settings.kind == AudioKind::wav ? Container::wav : Container::aiff;
    out.codec = OutputDescription::Codec::pcmInteger;
    out.sampleRate = settings.rate;
    out.channels = clampedToInt(channels);
    out.bitDepth = clampedToInt(settings.bits);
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
    settings.rate = presets[quality].rate;
    settings.bits = presets[quality].bits;
}
