#include "AudioQuality.h"

const std::array<AudioQuality, 3> AudioQuality::allCases{AudioQuality::small, AudioQuality::standard,
                                                         AudioQuality::high};

std::string_view AudioQuality::rawValue() const
{
    static constexpr std::array<std::string_view, 3> names{"Small", "Standard", "High"};
    return names[value_];
}

std::int64_t AudioQuality::bitRate() const
{
    static constexpr std::array<std::int64_t, 3> rates{96000, 160000, 256000};
    return rates[value_];
}

std::optional<AudioQuality> AudioQuality::fromRawValue(std::string_view text)
{
    for (AudioQuality quality : allCases)
        if (quality.rawValue() == text)
            return quality;
    return std::nullopt;
}
