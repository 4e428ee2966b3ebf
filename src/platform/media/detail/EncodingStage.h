#pragma once

#include "AudioOutput.h"
#include "BufferPool.h"
#include "PcmConversion.h"
#include "ThreadStage.h"
#include "TruePeakLimiter.h"
#include "platform/media/Loudness.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace media::detail {

// The writing half of every extraction: PCM in any format is converted on the
// caller's thread into the output's own format, and a thread of the stage's
// own hands it to the output (encoding and muxing, or packing and writing), so
// the caller reads and converts the next buffers meanwhile. A failure on that
// thread is thrown from the next push(), or at the latest from finish().
// With a level adjustment, the audio is first converted to float at the
// output's rate and layout, where the gain and limiter act, and only then to
// the output's own sample format: every writer changes level the same way.
class EncodingStage {
public:
    // blocksAhead bounds the memory between the two threads whatever the file's length.
    EncodingStage(std::unique_ptr<AudioOutput> output, std::size_t blocksAhead,
                  const std::optional<LevelAdjustment>& level = std::nullopt);
    ~EncodingStage();
    EncodingStage(const EncodingStage&) = delete;
    EncodingStage& operator=(const EncodingStage&) = delete;

    // What stopped the stage's thread, if anything has.
    std::optional<MediaError> failure() const { return stage_.failure(); }

    // Converts and queues frames of spec; the caller may reuse the planes as
    // soon as this returns. Throws MediaError.
    void push(const PcmSpec& spec, const std::uint8_t* const* planes, int frames);
    // Drains the conversion and the thread, then completes the output. Throws MediaError.
    void finish();
    // Stops the thread at once; the output is left incomplete.
    void cancel();

private:
    struct Block {
        BufferRefPtr samples;
        int frames = 0;
    };

    Block block(int frames);
    void queue(Block block);
    void hand(const std::uint8_t* const* planes, int frames);
    // Converted frames on their way to hand(): through the level adjustment when there is one.
    void converted(const std::uint8_t* const* planes, int frames);
    void leveled(const float* const* planes, int frames);

    std::unique_ptr<AudioOutput> output_;
    int planes_ = 1;
    std::size_t planeBytesPerFrame_ = 0;
    std::optional<PcmConversion> conversion_;
    // Float planar at the output's rate and layout, where the level changes;
    // then on to the output's sample format, unless that is the same.
    std::optional<PcmSpec> levelSpec_;
    std::optional<TruePeakLimiter> limiter_;
    std::optional<PcmConversion> toOutput_;
    std::vector<std::uint8_t*> outPlanes_;
    BufferPool pool_;
    ThreadStage<Block> stage_;
    bool finished_ = false;
    std::int64_t handed_ = 0; // frames queued for the output
};

} // namespace media::detail
