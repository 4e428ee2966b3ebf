#pragma once

#include "FFmpegOwners.h"

namespace media::detail {

// A sample entry's channel count and rate are claims: an AAC stream may carry
// its layout in a program config element behind a count of 0, parametric
// stereo sits under a mono header, implicit SBR doubles the stated rate, and
// MP3 or MP2 in MPEG-4 always say 2 channels. Settling a track decodes its
// first packets, read straight from the file by the index, and writes the
// rate and layout the decoder gives over the container's, so that everything
// that later asks the stream (inspection, labels, conversion, the WAV channel
// mask, silence for a damaged packet) hears the decoder. A track whose first
// packets can't be read or decoded, or lie past a small reading budget,
// keeps the container's values. Plain PCM keeps them too: its decoder only
// repeats the sample entry.
//
// Runs once, as the demuxer opens; reads with pread, so the demuxer's own
// position is left alone. descriptor is the file's.
void settleStreamShapes(AVFormatContext& context, int descriptor);

} // namespace media::detail
