#pragma once

#include "FfmpegHandles.h"
#include "TrackEncoder.h"

#include <cstdint>

namespace fixture {

// A tiny real video track, so inputs look like movies rather than audio files.
class VideoTrackEncoder : public TrackEncoder {
public:
    // bFrames: how many B-frames may stand between two reference frames.
    VideoTrackEncoder(double seconds, int bFrames, AVFormatContext& output);

    static constexpr int framesPerSecond = 10;
    static constexpr int size = 64;

private:
    AVFrame* nextFrame() override;
    std::int64_t nextPts() const override { return produced_; }

    std::int64_t totalFrames_;
    std::int64_t produced_ = 0;
    FramePtr frame_;
};

} // namespace fixture
