#pragma once

#include "FFmpegOwners.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

namespace media::detail {

// A packet at an edit inside the track that FFmpeg's demuxer keeps or drops
// whole, and what of it the edit list selects to the sample: where a later
// edit starts inside a packet, the demuxer drops the packet (its last frames
// belong to the edit); where an edit ends inside one, it keeps all of it.
struct EditCut {
    std::size_t entry = 0;     // the packet's place in the stream's index
    std::int64_t position = 0; // and in the file, which names it in a packet the demuxer reads
    bool keep = false;         // the demuxer marked it for discard
    std::int64_t skip = 0;     // frames to cut from its front
    std::int64_t drop = 0;     // frames to cut from its end
    std::int64_t length = 0;   // the frames it holds
    // What its timestamp gains in the stream's time base, and what the
    // packets after it gain up to the next cut, so that the frames kept lie
    // end to end.
    std::int64_t shift = 0;
    std::int64_t shiftAfter = 0;
};

// The cuts the track's edit list asks for beyond what FFmpeg's demuxer does
// (nothing at its first edit's start, which the demuxer gets right), in index
// order. Empty when the edits end where the media ends, for a track whose time
// base doesn't count its frames, and wherever the demuxer's index doesn't
// follow the edits as expected: then the demuxer's own selection stands.
// Reads the movie's header once more; throws MediaError when that fails.
std::vector<EditCut> editCuts(const std::filesystem::path& path, const AVStream& stream, std::stop_token stop);

// Puts the frames to skip from a packet's front and to drop from its end in
// its skip-samples side data, as the demuxer states them: a skip of 0 leaves
// one already stated, and the larger drop stands.
void markEdges(AVPacket& packet, std::int64_t skip, std::int64_t drop);

} // namespace media::detail
