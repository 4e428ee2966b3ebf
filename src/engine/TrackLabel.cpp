#include "TrackLabel.h"

#include <cstdio>

namespace {
constexpr double defaultSampleRate = 44100.0;
constexpr std::int64_t defaultChannels = 2;
} // namespace

std::int64_t channelsFor(const std::optional<media::StreamDescription>& description)
{
    return description ? description->channelsPerFrame : defaultChannels;
}

std::string trackLabel(std::int64_t number, const std::optional<std::string>& language,
                       const std::optional<media::StreamDescription>& description)
{
    double rate = description ? description->sampleRate : defaultSampleRate;
    std::string label = "Track " + std::to_string(number);
    if (language && *language != "und")
        label += " · " + *language;
    char kHz[64];
    std::snprintf(kHz, sizeof kHz, "%.1f", rate / 1000);
    label += " · " + std::to_string(channelsFor(description)) + " ch · " + kHz + " kHz";
    return label;
}
