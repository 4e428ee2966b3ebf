#pragma once

#include "platform/media/Loudness.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace media::detail {

// Applies a LevelAdjustment to planar float audio. Without a limit it is one
// multiplication per sample and gives its frames back at once. With one, each
// frame's peak is estimated 4× oversampled (between samples too) and the gain
// is lowered just enough, a few milliseconds ahead of each peak so that none
// gets past, then let back up over a release time; audio whose peaks stay
// below the ceiling passes at the plain gain. That look-ahead delays the
// output by a fixed number of frames, which finish() hands on.
//
// Gains are whole multiples of 2^-24 (a float's step just below 1), so the
// smoothing's sum is exact and the release reaches exactly 1: two limiters fed
// the same audio, one from the track's start and one from later, carry the
// same state once their gains of the last window agree, whatever came before,
// and that happens at the latest settlingFrames() after they last acted.
class TruePeakLimiter {
public:
    using Sink = std::function<void(const float* const* planes, int frames)>;

    TruePeakLimiter(const LevelAdjustment& level, int channels, int sampleRate);

    // planes: one per channel. Frames come back through sink, possibly fewer now and the rest later.
    void process(const float* const* planes, int frames, const Sink& sink);
    void finish(const Sink& sink);

    // While sink runs: the gain each frame it is handed was released to, the
    // state the limiter carries from frame to frame; empty without a limit.
    const std::vector<float>& gains() const { return outGains_; }

    // Frames that must be in past a frame before it comes out.
    static std::int64_t lookAheadFrames(const LevelAdjustment& level, int sampleRate);
    // How long before a frame a limiter must start for its state there to be
    // that of one started at the track's start, unless the audio between
    // needed limiting (then its gains there still tell whether it is).
    static std::int64_t settlingFrames(const LevelAdjustment& level, int sampleRate);

private:
    double peakAt(std::int64_t index) const;
    // Works out the gain of the next frame to go out and queues it.
    void hold(const Sink& sink);
    void emit(std::size_t count, const Sink& sink);
    void advance(bool ending, const Sink& sink);

    float gain_;
    bool limit_;
    double ceiling_;
    int channels_;
    int window_;
    int taps_;
    // What of a gain's distance below 1 is left after one frame of release.
    double keep_;
    // Interpolation filters for the three points between two samples.
    std::vector<std::vector<float>> phases_;

    // Frames not yet handed on, per channel, gain applied; base_ is the
    // absolute index of their first.
    std::vector<std::vector<float>> pending_;
    std::int64_t base_ = 0;
    std::int64_t received_ = 0;
    // Frames whose needed gain is known (in windowMin_, the look-ahead minimum
    // of it), and frames handed on.
    std::int64_t neededCount_ = 0;
    std::deque<std::pair<std::int64_t, std::int64_t>> windowMin_;
    std::int64_t heldCount_ = 0;
    // The released gain of the last frames, summed over the window, for the smoothing.
    std::vector<std::int64_t> released_;
    std::int64_t releasedSum_ = 0;
    std::int64_t lastReleased_;
    std::vector<std::vector<float>> out_;
    std::vector<float> outGains_;
};

} // namespace media::detail
