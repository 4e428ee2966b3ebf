#pragma once

#include "FileSource.h"

namespace media::detail {

// Walks an MPEG-4/QuickTime box tree the way FFmpeg's mov demuxer is about to,
// and refuses a file whose sample tables claim more than its bytes can hold.
// The demuxer sizes its per-sample index (and a few other arrays) from those
// claims before it reads any sample, so a few damaged kilobytes could otherwise
// cost gigabytes of memory and seconds of work.
class SampleTableCheck {
public:
    // Reads through the source's AVIOContext and leaves it at the start of the
    // file. Throws MediaError: damaged for a refused file, or the read error.
    static void run(FileSource& source);
};

} // namespace media::detail
