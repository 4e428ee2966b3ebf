#pragma once

#include <filesystem>
#include <stop_token>

// Where a writer makes the audio before it is installed: a fresh name in the
// user's temporary folder (TMPDIR, else /tmp) ending in the destination's
// extension. The file is not created here.
std::filesystem::path stagedFile(const std::filesystem::path& destination);

// Moves the finished staged file to destination or, while that name is taken,
// to "name 2.ext", "name 3.ext" … up to "name 10000.ext"; nothing is ever
// replaced. Returns the path the audio now has. Throws CancellationError,
// ToolError when every name is taken and media::MediaError when the move
// fails; in all those cases the staged file stays for the caller to delete.
std::filesystem::path installOutput(const std::filesystem::path& staged, const std::filesystem::path& destination,
                                    std::stop_token stop = {});
