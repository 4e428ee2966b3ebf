#pragma once

#include "FailureReason.h"

namespace media {

// Whether the failing call was reading the video or writing the audio file:
// ENOENT is a missing video in one and a vanished folder in the other.
enum class Access { reading, writing };

// The one translation of a system or FFmpeg error code into a reason. averror
// is FFmpeg's code (AVERROR(errno) or one of its own tags); systemErrno, when
// not 0, is what our own I/O saw and wins, because FFmpeg's later codes say
// less than the errno that started a failure.
FailureReason reasonForErrno(int error, Access access);
FailureReason reasonForAverror(int averror, int systemErrno, Access access);

} // namespace media
