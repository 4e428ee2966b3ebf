#pragma once

#include "FFmpegOwners.h"
#include "Mp3Stitcher.h"
#include "PacketFixer.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace media::detail {

// MP3 segments' packets on their way to the file's writer, in file order:
// each segment's every packet from its encoder's first (the pre-roll whose
// reservoir its first frames draw on) to the overlap past its end. The
// stitched stream's packets go on with their own timestamps and side data
// (the last one's padding), their bytes laid out again by Mp3Stitcher; the
// packets it doesn't choose are dropped.
class Mp3SeamFixer final : public PacketFixer {
public:
    // frameSize: samples a frame; delay: how far the encoder's packets are
    // stamped ahead of the frames they code (its initial padding); overlap:
    // the frames past its end each segment but the last codes.
    Mp3SeamFixer(int frameSize, int delay, std::int64_t overlap);

    // Bounds on the frame grid; packets stamped on the track's timeline.
    void keeps(std::size_t segment, std::int64_t keepFrom, std::int64_t keepTo) override;
    void pass(std::size_t segment, AVPacket& packet, PacketWriter& writer) override;
    void finish(PacketWriter& writer) override;

private:
    void write(std::size_t segment, std::int64_t index, std::vector<std::uint8_t>&& bytes);

    int frameSize_;
    int delay_;
    std::int64_t overlap_;
    std::map<std::size_t, std::pair<std::int64_t, std::int64_t>> keeps_; // frames, by segment
    std::size_t begun_ = 0; // segments begun in the stitcher
    std::pair<std::int64_t, std::int64_t> current_{};
    Mp3Stitcher stitcher_;
    // Packets that may yet be chosen, by frame and segment.
    std::map<std::pair<std::int64_t, std::size_t>, PacketPtr> held_;
    PacketWriter* writer_ = nullptr;
};

} // namespace media::detail
