#pragma once

#include "AudioKind.h"
#include "AudioQuality.h"

#include <cstdint>
#include <optional>

// Loudness normalisation: each output brought to one integrated loudness, with
// its true peaks held at or below a ceiling.
struct LoudnessTarget {
    double integrated = -16.0; // LUFS, -70 to -5
    double truePeak = -1.0;    // dBTP
};

// The output settings of one batch run. rate and bits apply to WAV and AIFF only;
// M4A is always written at 44100 Hz. The engine passes the values on unchecked.
struct AudioSettings {
    AudioKind kind = AudioKind::m4a;
    AudioQuality quality = AudioQuality::standard;
    std::int64_t rate = 44100;
    std::int64_t bits = 16;
    // Absent: every output keeps its source's level.
    std::optional<LoudnessTarget> loudness;
};
