#pragma once

#include "AudioFormat.h"
#include "Loudness.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace media {

// A LevelAdjustment applied to buffers in the processing format (float,
// interleaved) for writers that take their audio already levelled, as each
// segment of a conversion on several threads does: the frames come out as the
// writers' own level change makes them (the same conversions around the same
// limiter), the limiter's look-ahead later.
class LevelFilter {
public:
    // Levelled frames in order, in the processing format, and the gain the
    // limiter released each one to (empty without a limit): two filters whose
    // gains agree over the limiter's window go on alike from there.
    using Sink = std::function<void(const PcmBuffer& frames, std::span<const float> gains)>;

    // Throws MediaError.
    LevelFilter(const LevelAdjustment& level, const AudioFormat& format);
    LevelFilter(LevelFilter&&) noexcept;
    LevelFilter& operator=(LevelFilter&&) noexcept;
    ~LevelFilter();

    // Throws MediaError.
    void process(const PcmBuffer& buffer, const Sink& sink);
    // Hands on the frames the look-ahead still holds. Throws MediaError.
    void finish(const Sink& sink);

    // Frames that must be in past a frame before it comes out.
    static std::int64_t lookAheadFrames(const LevelAdjustment& level, int sampleRate);
    // How long before a frame a filter must start to carry, at that frame,
    // the state of one started at the track's start, unless the limiter acted
    // in between (its gains tell).
    static std::int64_t settlingFrames(const LevelAdjustment& level, int sampleRate);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace media
