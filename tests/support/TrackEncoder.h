#pragma once

#include "FfmpegHandles.h"

#include <cstdint>
#include <string>

namespace fixture {

// One encoder feeding one output stream. writeMovie advances whichever track is
// furthest behind in time, so the muxer receives packets already close to
// interleaved order instead of buffering a whole track.
class TrackEncoder {
public:
    virtual ~TrackEncoder() = default;
    TrackEncoder(const TrackEncoder&) = delete;
    TrackEncoder& operator=(const TrackEncoder&) = delete;

    // Presentation time, in seconds, of the next frame this track will encode.
    double nextTime() const;
    bool finished() const { return finished_; }
    // Encodes the next frame, or drains the encoder once the source is used up.
    void writeNext(AVFormatContext& output);

protected:
    explicit TrackEncoder(std::string label);

    // Opens the encoder the subclass configured and adds its stream to output.
    void open(CodecContextPtr context, AVFormatContext& output);
    AVCodecContext& context() const { return *context_; }
    const std::string& label() const { return label_; }

    // nullptr once the source has nothing more to give.
    virtual AVFrame* nextFrame() = 0;
    // In the encoder's time base.
    virtual std::int64_t nextPts() const = 0;

private:
    void writeReadyPackets(AVFormatContext& output);

    std::string label_;
    CodecContextPtr context_;
    PacketPtr packet_;
    AVStream* stream_ = nullptr;
    bool finished_ = false;
};

} // namespace fixture
