#pragma once

#include "ChannelLayout.h"
#include "MediaAsset.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace media {

struct TrackIndex;

// What a short trial read learned about reading a track from points in its
// middle, which parallel extraction depends on.
struct SeekProbe {
    // The rate and layout the decoder gives (which can differ from what the
    // container states, as for AAC with spectral band replication).
    double decodedRate = 0;
    ChannelLayout layout;
    // The track's first presented frame on its timeline at decodedRate (past 0
    // for a track that starts after the movie), and how many frames its index
    // presents from there: a count the index can hold, whatever the headers claim.
    std::int64_t firstFrame = 0;
    std::int64_t frames = 0;
    // Whether a read from a point in the middle, after the decoder's settling
    // time, gives the very samples a read from further back gives there. False
    // where a decoder carries state through the whole track: AAC's noise
    // substitution draws from one random state, so its noise differs in every
    // bit (though not in sound) once read from anywhere but the start.
    bool settlesAfterSeek = false;
};

// Decodes the first buffer of the track, a few seconds near its start from
// the start and after a seek, then a few seconds twice at three places in its
// middle, every read by the track's shared index. Absent when
// the track can't be read that way (no timestamps, a rate that changes, too
// short). Throws MediaError when the file can't be read.
std::optional<SeekProbe> probeSeeking(const MediaAsset& asset, AssetTrack track,
                                      const std::shared_ptr<const TrackIndex>& index, std::int64_t preRoll,
                                      std::stop_token stop = {});

// Whether decoding the packets that frames [from, to) of the track (counted
// as AssetReader::setFrameRange counts them) start in changes a state of the
// decoder that a flush keeps, which then reaches every later packet: AAC's
// noise substitution draws from one random state, set when the decoder opens.
// One decoder decodes those packets twice, flushed before each pass (after
// their first packet alone, as a flushed decoder's first frame differs from a
// fresh one's): the second pass gives other samples than the first exactly
// when the packets draw. True too when they can't be read (the caller then
// trusts nothing there).
bool drawsDecoderState(const MediaAsset& asset, AssetTrack track, const std::shared_ptr<const TrackIndex>& index,
                       std::int64_t from, std::int64_t to, int rate, std::stop_token stop = {});

} // namespace media
