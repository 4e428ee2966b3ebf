#pragma once

#include "FfmpegHandles.h"
#include "MovieFixture.h"
#include "TrackEncoder.h"

#include <cstdint>
#include <vector>

namespace fixture {

// An audio track of one steady sine per channel.
class ToneTrackEncoder : public TrackEncoder {
public:
    // frequencies holds one tone per channel, already resolved from the track settings.
    ToneTrackEncoder(const AudioTrackSpec& spec, std::vector<double> frequencies, int trackIndex,
                     double seconds, AVFormatContext& output);

private:
    AVFrame* nextFrame() override;
    std::int64_t nextPts() const override { return delayFrames_ + produced_; }
    void fill(int count);

    double varied(int channel, std::int64_t n, double rate) const;
    double noise(int channel, std::int64_t n);

    std::vector<double> frequencies_;
    double amplitude_;
    Content content_;
    std::int64_t clickFrames_;
    // Frames [first, second) played louder; empty when first == second.
    std::pair<std::int64_t, std::int64_t> louder_;
    // Content::noise: each channel's low-pass filter state, carried from frame to frame.
    std::vector<double> noiseState_;
    std::int64_t totalFrames_;
    std::int64_t delayFrames_;
    std::int64_t produced_ = 0;
    int chunk_ = 0;
    FramePtr frame_;
};

} // namespace fixture
