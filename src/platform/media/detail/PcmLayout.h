#pragma once

#include "FFmpegOwners.h"
#include "platform/media/MediaAsset.h"

#include <optional>

namespace media::detail {

// The full sample layout of a track stored as plain linear PCM: width, float
// or integer, byte order, interleaved. Absent for compressed tracks and for
// PCM variants a StreamDescription can't state truthfully (unsigned samples,
// A-law/µ-law, planar or oddly packed disc formats): those must be decoded.
std::optional<StreamDescription> linearPcmLayout(const AVCodecParameters& par);

} // namespace media::detail
