#pragma once

#include <string>
#include <vector>

namespace fixture {

// Runs the ffmpeg command line quietly, for files only other tools write
// (a copy trimmed without re-encoding, an encoder's own choices); false when it fails.
bool runFfmpeg(std::vector<std::string> arguments);

} // namespace fixture
