#pragma once

#include "FFmpegOwners.h"
#include "platform/media/ChannelLayout.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace media::detail {

// One side of a conversion: sample format (packed or planar), whole-hertz rate and layout.
struct PcmSpec {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int sampleRate = 0;
    ChannelLayout layout;

    int channels() const { return layout.channels(); }
    bool operator==(const PcmSpec&) const = default;
};

// The media layer's one conversion of PCM between sample formats, rates and
// layouts: every path (decoding to float, the engine's converter, each
// writer's feed to its encoder) goes through it, so they all mix channels by
// LayoutRules and treat damaged float input alike. The resampler keeps its
// filter history and the fraction of a frame it holds between calls, so a
// stream fed in pieces converts as a whole.
class PcmConversion {
public:
    // Receives converted frames: planes in the output format (one when packed).
    using Sink = std::function<void(const std::uint8_t* const* planes, int frames)>;

    // Damaged float input (NaN, infinities, absurd levels) is cleaned unless
    // the caller knows a later conversion on the same path cleans it anyway.
    enum class FloatInput { clean, passOn };

    // Throws MediaError (unsupportedFormat for specs it can't take).
    PcmConversion(const PcmSpec& in, const PcmSpec& out, FloatInput floats = FloatInput::clean);

    const PcmSpec& input() const { return in_; }
    const PcmSpec& output() const { return out_; }

    // swresample's own contract: converts frames of in into at most capacity
    // frames of out and keeps the rest; in null drains. Returns frames written.
    // Throws MediaError.
    int run(std::uint8_t* const* out, int capacity, const std::uint8_t* const* in, int frames);
    // At most how many frames a run() of this many input frames gives. Throws MediaError.
    int outputFor(int frames) const;
    // Converts all of in and hands every frame that comes out to sink. Throws MediaError.
    void convert(const std::uint8_t* const* in, int frames, const Sink& sink);
    // Hands on what the resampler still holds. Throws MediaError.
    void flush(const Sink& sink);

private:
    const std::uint8_t* const* cleaned(const std::uint8_t* const* in, int frames);
    void reserve(int frames);

    PcmSpec in_;
    PcmSpec out_;
    FloatInput floats_;
    SwrPtr swr_;
    FramePtr scratch_;
    // Float input with NaN, infinities or absurd levels, rewritten.
    std::vector<std::vector<std::uint8_t>> cleanPlanes_;
    std::vector<const std::uint8_t*> cleanPointers_;
};

// Float samples beyond this (+30 dB over full scale) are damage, not audio; the
// AAC encoder spends minutes on each frame of them or refuses them outright.
inline constexpr double floatSampleLimit = 32.0;

} // namespace media::detail
