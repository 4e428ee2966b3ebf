#pragma once

#include "platform/media/MediaError.h"

#include <string>

namespace media::detail {

// FFmpeg logs to standard error by default; our messages are the only output.
void silenceLibraryLog();

// FFmpeg's own text for an error code, kept only as a diagnostic detail.
std::string averrorText(int code);

// A failure while reading a source file, through the error table. systemErrno
// is the errno our I/O layer saw, 0 if none.
MediaError readError(int averror, int systemErrno);

// The same for failures while creating or writing an output file.
MediaError writeError(int averror, int systemErrno);

} // namespace media::detail
