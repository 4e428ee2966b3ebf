#pragma once

#include "FFmpegOwners.h"

namespace media::detail {

// A decoder opened for the stream as it stands, with frame timestamps (and the
// trimming of priming samples) in the packets' time base; nothing when there is
// no decoder for its codec or it won't open.
CodecContextPtr openDecoder(const AVStream& stream);

} // namespace media::detail
