#pragma once

#include "AudioKind.h"
#include "ConversionProgress.h"
#include "NamingPolicy.h"
#include "platform/files/StagedOutput.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

// The name a video's audio is meant to have: its own name with the kind's
// extension, in folder or, without one, beside the video.
std::filesystem::path outputDestination(const std::filesystem::path& video, AudioKind kind,
                                        const std::optional<std::filesystem::path>& folder);

// Where a writer makes the audio before it is installed: a file without a name
// in the destination's own folder, so that nothing passes through the
// temporary folder and naming it copies nothing. Throws media::MediaError.
files::StagedOutput stagedFile(const std::filesystem::path& destination);

// destination with " number" before its extension ("clip 2.m4a"); number 1 is
// destination itself.
std::filesystem::path numberedName(const std::filesystem::path& destination, int number);

// Names the finished staged file destination. Where that name is taken,
// nextFreeName tries "name 2.ext", "name 3.ext" … up to "name 10000.ext",
// skipExisting throws ToolError with FailureReason::outputExists, and
// overwrite replaces what holds it. Returns the path the audio now has.
// Throws CancellationError, ToolError when every name is taken and
// media::MediaError when naming fails; in all those cases the staged file
// stays unnamed, for its owner to discard.
std::filesystem::path installOutput(files::StagedOutput& staged, const std::filesystem::path& destination,
                                    std::stop_token stop = {}, NamingPolicy policy = NamingPolicy::nextFreeName);

// The last step of every conversion: once whatever must take its name first
// has (beforeNaming, when given), installs the staged file as policy says and
// reports the file finished. Returns and throws as installOutput.
std::filesystem::path installWhenReady(files::StagedOutput& staged, const std::filesystem::path& destination,
                                       const std::stop_token& stop, NamingPolicy policy,
                                       const std::function<void()>& beforeNaming, const ConversionProgress& progress);
