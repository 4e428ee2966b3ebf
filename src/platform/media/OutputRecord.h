#pragma once

#include "SourceRecord.h"

#include <filesystem>
#include <optional>

namespace media {

// What an audio file says about itself without decoding a sample: the source
// record its writer stored (see SourceRecord) and how many seconds of audio it
// holds, each absent where the file doesn't say.
struct OutputRecord {
    std::optional<SourceRecord> source;
    std::optional<double> seconds;
};

// Reads an M4A, WAV, AIFF, FLAC, Ogg Opus or MP3 file's headers by their
// boxes, chunks, blocks, pages or frames (an MP3 states no seconds here), a few
// small reads however long the file. Nothing for what isn't a regular file
// that can be opened (a folder, a dangling symlink); a file of another kind or
// without a record gives an empty source. A symlink to a file is followed.
std::optional<OutputRecord> readOutputRecord(const std::filesystem::path& file);

} // namespace media
