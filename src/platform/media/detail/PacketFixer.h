#pragma once

#include "FFmpegOwners.h"
#include "PacketWriter.h"

#include <cstddef>
#include <cstdint>

namespace media::detail {

// Where the packets of a file's segments pass, in file order, on their way to
// the writer: a format whose packets lean on the ones before them in one
// encoder's stream (as MP3's bit reservoir does) has its seams stitched here.
// A fixer sees every packet its segments' encoders make, pre-roll included,
// and hands on what the file keeps.
class PacketFixer {
public:
    virtual ~PacketFixer() = default;
    // Segment segment keeps the samples [keepFrom, keepTo) of the track's
    // timeline (the first one from the lowest int64, the last one to the
    // largest). Told before its first packet passes.
    virtual void keeps(std::size_t segment, std::int64_t keepFrom, std::int64_t keepTo) = 0;
    // The next packet, of segment segment; hands what the file keeps to writer. Throws MediaError.
    virtual void pass(std::size_t segment, AVPacket& packet, PacketWriter& writer) = 0;
    // Every packet has passed: the last ones go to writer. Throws MediaError.
    virtual void finish(PacketWriter& writer) = 0;
};

} // namespace media::detail
