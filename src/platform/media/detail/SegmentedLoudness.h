#pragma once

#include "Ebur128State.h"
#include "platform/media/ChannelLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace media::detail {

// The integrated loudness and loudness range of one stream of interleaved
// float frames, measured by libebur128 in segments side by side and the
// segments' meters combined. The blocks measured are exactly the ones one
// meter fed every frame in order measures: momentary blocks of 400 ms every
// 100 ms and short-term blocks of 3 s every second, counted from the stream's
// first frame. Only the K-weighting differs, in the first milliseconds of
// each segment, where the filter starts afresh instead of running on.
//
// The figures depend on the segments alone, never on how many threads
// measured them or in which order.
class SegmentedLoudness {
public:
    // A run of a segment's frames.
    struct Piece {
        const float* interleaved;
        std::size_t frames;
    };

    SegmentedLoudness(int rate, const ChannelLayout& layout);

    // Segment k's blocks start in frames [k × segmentFrames(), (k + 1) × segmentFrames()).
    std::int64_t segmentFrames() const { return segmentFrames_; }
    // How far past its own frames a segment's last blocks reach.
    std::int64_t reachFrames() const { return reachFrames_; }

    // Measures segment k from pieces: its frames in order from its first, on
    // to segmentFrames() + reachFrames() of them or the stream's end,
    // whichever comes first. Safe from several threads at once; each segment
    // once. Throws MediaError.
    void measure(std::size_t segment, std::span<const Piece> pieces);

    // The meters to combine for the integrated loudness and for the loudness
    // range, once every segment is measured.
    void collect(std::vector<ebur128_state*>& integrated, std::vector<ebur128_state*>& range) const;

private:
    // Segments share meters, each meter measuring one segment after another
    // and its histograms adding up: memory stays bounded whatever the
    // stream's length. Segment k always goes to meter k mod the count, so
    // that which segments add up where, and with it the rounding of the sums
    // that combine them, is the same for any number of threads.
    struct Slot {
        std::mutex busy;
        Ebur128State blocks;
        Ebur128State seam;
    };
    static constexpr std::size_t slotCount = 32;

    void wake(Ebur128State& meter, int mode) const;
    void rest(ebur128_state* meter) const;
    void setWeights(ebur128_state* meter) const;

    int rate_;
    ChannelLayout layout_;
    std::int64_t hop_;
    std::int64_t segmentFrames_;
    std::int64_t reachFrames_;
    unsigned restChannels_;
    std::array<Slot, slotCount> slots_;
};

} // namespace media::detail
