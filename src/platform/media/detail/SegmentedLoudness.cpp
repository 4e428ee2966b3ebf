#include "SegmentedLoudness.h"

#include "platform/media/MediaError.h"

#include <algorithm>

namespace media::detail {

namespace {

// libebur128 counts in hops of 100 ms, (rate + 5) / 10 frames, from a meter's
// first frame: a momentary block (4 hops) ends at every hop from the 4th on,
// a short-term block (30 hops) at every 10th hop from the 30th on.
constexpr std::int64_t momentaryHops = 4;
constexpr std::int64_t shortTermHops = 30;
constexpr std::int64_t shortTermStep = 10;
// 10 s: long enough that the seam's extra work (the short-term meter's 4 s)
// stays about a third, short enough that a segment held while it waits to be
// measured is a few megabytes. A whole number of short-term steps, so that
// every segment starts on one meter's grid of both kinds of block.
constexpr std::int64_t segmentHops = 100;

// The meter of a segment's own blocks; and the one of the short-term blocks
// that start in its last 2 s, which end more than a momentary block's reach
// past it. One meter can't make both: the first would then also measure
// momentary blocks the next segment measures.
constexpr int blockMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;
constexpr int seamMode = EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;

// A resting meter is set to libebur128's lowest rate, which shrinks the 3 s
// of audio it keeps per channel (in doubles: 2.3 MB for stereo at 48 kHz) to
// a few bytes; its histograms, all the figures read, stay as they are.
constexpr unsigned long restRate = 16;

// Where each channel counts in the sum: the surrounds weigh 1.41, the LFE not at
// all, every other channel 1. Channels without known positions all count 1.
int weightOf(std::uint64_t speakerBit)
{
    using namespace speaker;
    switch (speakerBit) {
    case frontLeft: return EBUR128_LEFT;
    case frontRight: return EBUR128_RIGHT;
    case frontCenter: return EBUR128_CENTER;
    case lowFrequency: return EBUR128_UNUSED;
    case backLeft:
    case sideLeft: return EBUR128_LEFT_SURROUND;
    case backRight:
    case sideRight: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_Mp000;
    }
}

// Feeds frames [from, to) of a segment, counted from its first, to a meter.
void feed(ebur128_state* meter, std::span<const SegmentedLoudness::Piece> pieces, std::size_t channels,
          std::int64_t from, std::int64_t to)
{
    std::int64_t at = 0;
    for (const SegmentedLoudness::Piece& piece : pieces) {
        const std::int64_t end = at + static_cast<std::int64_t>(piece.frames);
        const std::int64_t first = std::max(from, at);
        const std::int64_t last = std::min(to, end);
        if (first < last)
            addFrames(meter, piece.interleaved + static_cast<std::size_t>(first - at) * channels,
                      static_cast<std::size_t>(last - first));
        at = end;
        if (at >= to)
            return;
    }
}

} // namespace

SegmentedLoudness::SegmentedLoudness(int rate, const ChannelLayout& layout)
    : rate_(rate), layout_(layout), hop_((rate + 5) / 10), segmentFrames_(segmentHops * hop_),
      reachFrames_((shortTermHops - shortTermStep) * hop_),
      restChannels_(layout.channels() == 1 && static_cast<unsigned long>(rate) == restRate ? 2 : 1)
{
}

void SegmentedLoudness::measure(std::size_t segment, std::span<const Piece> pieces)
{
    std::int64_t frames = 0;
    for (const Piece& piece : pieces)
        frames += static_cast<std::int64_t>(piece.frames);
    const auto channels = static_cast<std::size_t>(layout_.channels());
    const std::int64_t length = segmentFrames_;
    Slot& slot = slots_[segment % slotCount];
    std::lock_guard lock(slot.busy);

    // The segment's momentary blocks end up to 3 hops past it, and with them
    // all its short-term blocks but the last two.
    wake(slot.blocks, blockMode);
    feed(slot.blocks.get(), pieces, channels, 0, std::min(frames, length + (momentaryHops - 1) * hop_));
    rest(slot.blocks.get());

    // Those two start 20 and 10 hops before the segment's end.
    const std::int64_t seamFrom = length - reachFrames_;
    if (frames >= seamFrom + shortTermHops * hop_) {
        wake(slot.seam, seamMode);
        feed(slot.seam.get(), pieces, channels, seamFrom, std::min(frames, length + reachFrames_));
        rest(slot.seam.get());
    }
}

void SegmentedLoudness::collect(std::vector<ebur128_state*>& integrated, std::vector<ebur128_state*>& range) const
{
    for (const Slot& slot : slots_) {
        if (slot.blocks) {
            integrated.push_back(slot.blocks.get());
            range.push_back(slot.blocks.get());
        }
        if (slot.seam)
            range.push_back(slot.seam.get());
    }
}

// A meter at the stream's rate and channels, its filter and block count
// started afresh: a new one, or a resting one, whose histograms go on.
void SegmentedLoudness::wake(Ebur128State& meter, int mode) const
{
    const auto channels = static_cast<unsigned>(layout_.channels());
    const auto rate = static_cast<unsigned long>(rate_);
    if (!meter) {
        meter.reset(ebur128_init(channels, rate, mode));
        if (!meter)
            throw MediaError(FailureReason::noMemory);
    } else if (ebur128_change_parameters(meter.get(), channels, rate) != EBUR128_SUCCESS) {
        throw MediaError(FailureReason::noMemory);
    }
    setWeights(meter.get());
}

void SegmentedLoudness::rest(ebur128_state* meter) const
{
    if (ebur128_change_parameters(meter, restChannels_, restRate) != EBUR128_SUCCESS)
        throw MediaError(FailureReason::noMemory);
}

void SegmentedLoudness::setWeights(ebur128_state* meter) const
{
    std::uint64_t mask = layout_.mask();
    for (unsigned c = 0; c < static_cast<unsigned>(layout_.channels()); ++c) {
        int weight = EBUR128_Mp000;
        if (layout_.hasPositions() && mask != 0) {
            const std::uint64_t bit = mask & (~mask + 1);
            weight = weightOf(bit);
            mask &= ~bit;
        } else if (layout_.channels() == 1) {
            weight = EBUR128_LEFT;
        }
        ebur128_set_channel(meter, c, weight);
    }
}

} // namespace media::detail
