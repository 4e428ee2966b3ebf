#pragma once

#include <optional>

namespace media {

// What a loudness meter found, as EBU R128 counts it: integrated loudness
// (LUFS; absent when the audio never rises above the absolute gate, as
// digital silence), the 4× oversampled true peak (dBTP; -infinity for
// silence) and the loudness range (LU).
struct LoudnessFigures {
    std::optional<double> integrated;
    double truePeak = 0;
    double range = 0;
};

// A change of level applied to a whole track on its way to the output: one
// linear gain and, only where that gain would push true peaks over the
// ceiling, a look-ahead limiter that holds them below it.
struct LevelAdjustment {
    double gainDb = 0;
    // dBTP the limiter holds, already less the headroom a lossy codec needs.
    double ceilingDb = -1.0;
    bool limit = false;
};

} // namespace media
