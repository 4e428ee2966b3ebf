#pragma once

#include <array>
#include <string_view>

// The named loudness targets the tool screen offers and the command line
// takes by name: integrated loudness in LUFS, as each kind of delivery asks.
struct LoudnessPreset {
    std::string_view name;  // the command line's word
    std::string_view title; // the tool screen's, before the figure
    double integrated;
};

inline constexpr std::array<LoudnessPreset, 3> loudnessPresets{{
    {"podcast", "Podcast", -16.0},
    {"streaming", "Streaming", -14.0},
    {"broadcast", "Broadcast", -23.0},
}};

// The range a loudness target may take, in LUFS, and the true-peak ceiling's, in dBTP.
inline constexpr double lowestLoudness = -70.0, highestLoudness = -5.0;
inline constexpr double lowestTruePeak = -20.0, highestTruePeak = 0.0;
