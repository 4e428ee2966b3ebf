#pragma once

#include "AudioKind.h"
#include "AudioQuality.h"

#include <cstdint>

// The output settings of one batch run. rate and bits apply to WAV and AIFF only;
// M4A is always written at 44100 Hz. The engine passes the values on unchecked.
struct AudioSettings {
    AudioKind kind = AudioKind::m4a;
    AudioQuality quality = AudioQuality::standard;
    std::int64_t rate = 44100;
    std::int64_t bits = 16;
};
