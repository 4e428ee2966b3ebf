#pragma once

#include "platform/media/FailureReason.h"

#include <filesystem>

namespace files {

enum class MoveOutcome { moved, exists, failed };

struct MoveResult {
    MoveOutcome outcome;
    media::FailureReason reason; // why, when failed
    int error;                   // the errno behind a failure, 0 otherwise
};

// Moves the file from -> to, never replacing anything already named to (a
// dangling symlink counts). Across file systems the bytes are copied into a
// hidden temporary beside to, which takes the final name only once complete,
// so a partial file never stands under that name and nothing is left behind
// on failure. On anything but moved, from is left where it was.
MoveResult moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// True when the name is taken by anything, including a dangling symlink.
bool fileExists(const std::filesystem::path& path);

} // namespace files
