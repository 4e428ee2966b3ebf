#pragma once

#include "ChannelLayout.h"
#include "MediaAsset.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace media {

// What a short trial read learned about reading a track from points in its
// middle, which parallel extraction depends on.
struct SeekProbe {
    // The rate and layout the decoder gives (which can differ from what the
    // container states, as for AAC with spectral band replication).
    double decodedRate = 0;
    ChannelLayout layout;
    // Whether a read from a point in the middle, after the decoder's settling
    // time, gives the very samples a read from further back gives there. False
    // where a decoder carries state through the whole track: AAC's noise
    // substitution draws from one random state, so its noise differs in every
    // bit (though not in sound) once read from anywhere but the start.
    bool settlesAfterSeek = false;
};

// Decodes a few seconds of the track, which lasts seconds, twice at three
// places in its middle. Absent when the track can't be read that way (no
// timestamps, a rate that changes, too short). Throws MediaError when the file
// can't be opened.
std::optional<SeekProbe> probeSeeking(const std::filesystem::path& file, AssetTrack track, double seconds,
                                      std::int64_t preRoll, std::stop_token stop = {});

} // namespace media
