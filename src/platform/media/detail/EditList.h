#pragma once

#include "BoxBytes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace media::detail {

// A track's edit list as its movie header states it. Each edit plays the
// media from mediaTime (in the media's time scale; -1 for an empty edit) for
// duration (in the movie's time scale) at rate.
struct EditList {
    struct Edit {
        std::int64_t duration = 0;
        std::int64_t mediaTime = -1;
        double rate = 1;
    };
    std::int64_t movieScale = 0;
    std::int64_t mediaScale = 0;
    std::int64_t mediaDuration = 0; // in the media's time scale
    std::vector<Edit> edits;
};

// The edit list of the track with this ID; nothing when the track has none,
// or its boxes can't be read as stored (a compressed movie header among them).
// Throws MediaError when a read fails.
std::optional<EditList> readEditList(BoxBytes& bytes, std::uint32_t trackId);

} // namespace media::detail
