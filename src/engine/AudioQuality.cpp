#include "AudioQuality.h"

const std::array<AudioQuality, 5> AudioQuality::allCases{AudioQuality::small, AudioQuality::standard,
                                                         AudioQuality::high, AudioQuality::original,
                                                         AudioQuality::speech};

std::string_view AudioQuality::rawValue() const
{
    static constexpr std::array<std::string_view, 5> names{"Small", "Standard", "High", "Original", "Speech"};
    return names[value_];
}

std::int64_t AudioQuality::bitRate() const
{
    // Original encodes what it can't copy as High does.
    static constexpr std::array<std::int64_t, 5> rates{96000, 160000, 256000, 256000, 64000};
    return rates[value_];
}

std::optional<AudioQuality> AudioQuality::fromRawValue(std::string_view text)
{
    for (AudioQuality quality : allCases)
        if (quality.rawValue() == text)
            return quality;
    return std::nullopt;
}
