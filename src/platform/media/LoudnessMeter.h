#pragma once

#include "ChannelLayout.h"
#include "Loudness.h"
#include "SampleBuffer.h"

#include <memory>
#include <optional>

namespace media {

// Measures a track's loudness as EBU R128 does (libebur128: K-weighting,
// gating, 4× oversampled true peak, loudness range), twice at once: the track
// as stored, and the same audio as an output at another rate and layout
// will hold it (folded and resampled by the same rules as the writers), since
// both shift loudness and peaks. Buffers are given in presentation order.
// Given a level adjustment, it measures only the output, after that gain and
// limiter: what the written file will come to.
class LoudnessMeter {
public:
    // The output has the track's own layout when it keeps its channel count,
    // else the count's standard one, as the writers make it.
    // The measuring runs on threads of its own beside the caller's: as many
    // as threads for the true peak, up to four of them for the loudness.
    LoudnessMeter(int outputRate, int outputChannels, int threads = 1,
                  const std::optional<LevelAdjustment>& level = std::nullopt);
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;
    ~LoudnessMeter();

    // Throws MediaError.
    void add(const SampleBuffer& buffer);
    // Takes in what the resampler still holds and waits for the measuring;
    // call once after the last buffer, before the figures. Throws MediaError.
    void finish();

    // None with a level adjustment.
    LoudnessFigures source() const;
    LoudnessFigures output() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace media
