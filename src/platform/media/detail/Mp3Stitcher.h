#pragma once

#include "Mp3Frame.h"
#include "Mp3MainData.h"
#include "Mp3Relayer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace media::detail {

// MP3 segments encoded apart, each with its own bit reservoir, stitched into
// one stream: each segment's encoder starts some frames before the segment
// (its pre-roll, whose frames its first kept frames draw on) and goes on some
// frames past the next one's start (the overlap). Between two segments the
// seam is the first frame of the overlap at which the later one's frames fit
// after the earlier one's; the frames are laid out again with Mp3Relayer.
class Mp3Stitcher {
public:
    // Takes each frame of the stitched stream once it is laid out, in order:
    // the segment it came from, its index among the track's frames and its bytes.
    using FrameSink = std::function<void(std::size_t segment, std::int64_t index, std::vector<std::uint8_t>&& bytes)>;

    // overlap: the frames each segment but the last codes from its end on.
    Mp3Stitcher(std::int64_t overlap, FrameSink sink);
    // The relayer hands frames on through this.
    Mp3Stitcher(const Mp3Stitcher&) = delete;
    Mp3Stitcher& operator=(const Mp3Stitcher&) = delete;

    // The next segment (0 first) keeps the track's frames [first, end), the
    // one after it starting at end; the last one's end is the largest int64.
    void begin(std::int64_t first, std::int64_t end);
    // A frame of the segment begun last that codes the track's frame index,
    // each one's frames in order from its encoder's first. Throws MediaError
    // for bytes that aren't a Layer III frame, a kept frame whose main data
    // reaches before the segment's first frame given, and two segments that
    // meet at no seam of their overlap.
    void pass(std::int64_t index, const std::uint8_t* bytes, std::size_t size);
    // Every frame has passed: the last ones are laid out. Throws MediaError.
    void finish();

private:
    struct Held {
        std::int64_t index = 0;
        Mp3Frame frame;
        std::vector<std::uint8_t> head; // header and side info
        std::vector<std::uint8_t> mainData;
    };

    void chooseSeam();
    void add(std::size_t segment, const Held& held);

    std::int64_t overlap_;
    FrameSink sink_;
    Mp3Relayer relayer_;
    // The segment and index of each frame the relayer holds, in order.
    std::deque<std::pair<std::size_t, std::int64_t>> laidOut_;

    std::size_t segment_ = 0; // counted from 1 as begun
    std::int64_t first_ = 0;
    std::int64_t end_ = 0;
    Mp3MainData reader_;
    std::vector<std::uint8_t> mainData_;
    bool seamChosen_ = true;
    std::vector<Held> earlier_; // the segment before's frames of the overlap
    std::vector<Held> later_;   // this segment's, until the seam is chosen
    std::vector<Held> tail_;    // this segment's frames from the next one's start on
};

} // namespace media::detail
