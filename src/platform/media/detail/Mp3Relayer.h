#pragma once

#include "Mp3Frame.h"
#include "Mp3Reservoir.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace media::detail {

// Lays a stream of Layer III frames out again from their headers, side info
// and main data, which may come from different encodes (one encode's frames up
// to a seam, another's from there): each frame's main data as early as it may
// stand, right after the previous frame's and no further back than its
// main_data_begin can say, that field rewritten (and the CRC with it), and
// the bytes no main data takes zero. Ancillary data doesn't survive, so an
// Info or Xing frame (whose tag sits where main data would) must not pass.
class Mp3Relayer {
public:
    // Takes each frame once nothing later can write into it, in order.
    using FrameSink = std::function<void(std::vector<std::uint8_t>&&)>;

    explicit Mp3Relayer(FrameSink sink) : sink_(std::move(sink)) {}

    // Adds the frame whose header and side info are at bytes (frame.slotsAt()
    // long at least) with the main data mainData (frame.mainDataBytes()
    // long). False, and nothing added, when that data can't end inside the
    // frame: what the frames before left free is too little.
    bool add(const std::uint8_t* bytes, const Mp3Frame& frame, std::span<const std::uint8_t> mainData);
    // Hands on the frames still held.
    void finish();

    const Mp3Reservoir& reservoir() const { return reservoir_; }

private:
    struct Held {
        std::vector<std::uint8_t> bytes;
        std::size_t slotsAt = 0;
        std::int64_t end = 0; // where its slots end, counted over all slots so far
    };

    void place(std::span<const std::uint8_t> data, std::int64_t at);
    void handOnFinished();

    FrameSink sink_;
    std::deque<Held> held_;
    Mp3Reservoir reservoir_;
    std::int64_t end_ = 0;     // where the last frame's slots end
    std::int64_t written_ = 0; // where the last main data ends
};

// The first seam in an overlap at which a stitch fits: earlier and later are
// two encodes' frames of the same stretch, frame for frame, and before is the
// reservoir the stitched stream has ahead of their first (an Mp3Relayer's).
// A seam at s keeps earlier's frames before s and later's from s on; it fits
// when later's frames from s fit until one finds at least as much free ahead
// of it as its main_data_begin took in its own stream: from there on each
// frame fits as it did there. Nothing when no seam in the overlap does.
std::optional<std::size_t> firstFittingMp3Seam(Mp3Reservoir before, std::span<const Mp3Frame> earlier,
                                               std::span<const Mp3Frame> later);

} // namespace media::detail
