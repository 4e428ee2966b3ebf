#pragma once

#include "platform/media/Loudness.h"

// What loudness normalisation found and did to one track.
struct LoudnessReport {
    // The track as stored.
    media::LoudnessFigures source;
    // The track as the output holds it before the gain (folded and resampled).
    media::LoudnessFigures measured;
    double gainDb = 0;
    // Whether the limiter held peaks that the gain would have pushed over the ceiling.
    bool limited = false;
    // False for a track too quiet to measure (below the absolute gate), written as it is.
    bool measurable() const { return measured.integrated.has_value(); }
};
