#pragma once

#include "AudioKind.h"
#include "ConversionProgress.h"
#include "NamingPolicy.h"
#include "ToolError.h"
#include "platform/files/StagedOutput.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

// The folder a video's audio goes to with relativeTo: folder plus the video's
// own folder's path under relativeTo ("/arch/a/b/clip.mov" under "/arch" goes
// to folder/a/b). Both are made absolute and compared by their spelling alone,
// symlinks unresolved. Nothing when the video isn't under relativeTo.
std::optional<std::filesystem::path> mirroredFolder(const std::filesystem::path& video,
                                                    const std::filesystem::path& folder,
                                                    const std::filesystem::path& relativeTo);

// The name a video's audio is meant to have: its own name with the kind's
// extension, in folder (mirrored under it with relativeTo; a video outside
// relativeTo gets folder itself) or, without one, beside the video.
std::filesystem::path outputDestination(const std::filesystem::path& video, AudioKind kind,
                                        const std::optional<std::filesystem::path>& folder,
                                        const std::optional<std::filesystem::path>& relativeTo = std::nullopt);

// Where a writer makes the audio before it is installed: a file without a name
// in the destination's own folder, so that nothing passes through the
// temporary folder and naming it copies nothing. Throws media::MediaError.
files::StagedOutput stagedFile(const std::filesystem::path& destination);

// destination with " number" before its extension ("clip 2.m4a"); number 1 is
// destination itself.
std::filesystem::path numberedName(const std::filesystem::path& destination, int number);

// A video skipped because one of its names already holds its own audio.
class ExistingOutput : public ToolError {
public:
    explicit ExistingOutput(std::filesystem::path file)
        : ToolError(media::FailureReason::outputExists), file(std::move(file))
    {
    }
    std::filesystem::path file;
};

// Of destination's names ("clip.m4a", "clip 2.m4a" …, up to the first free
// one), the one that holds the audio of the video whose source record text is
// source; nothing if none does or source is empty. A name held by another
// video's file, by a file without a record, a folder or a dangling symlink is
// passed over, never taken for this video's.
std::optional<std::filesystem::path> existingOutput(const std::filesystem::path& destination,
                                                    const std::string& source);

// The same look-up for every video bound for destination at once: each source
// record text found among destination's names, up to the first free one, and
// the first of them that holds it.
std::unordered_map<std::string, std::filesystem::path> outputsByRecord(const std::filesystem::path& destination);

// Names the finished staged file by the first free name of destination's
// ("name.ext", "name 2.ext" … up to "name 10000.ext"); on the way, a name that
// holds this video's own audio (source, its source record's text) is where
// skipExisting stops with ExistingOutput and overwrite replaces that file.
// Nothing else is ever replaced, so what another video or another tool wrote
// stays. Returns the path the audio now has. Throws CancellationError,
// ToolError when every name is taken and media::MediaError when naming fails;
// in all those cases the staged file stays unnamed, for its owner to discard.
std::filesystem::path installOutput(files::StagedOutput& staged, const std::filesystem::path& destination,
                                    std::stop_token stop = {}, NamingPolicy policy = NamingPolicy::nextFreeName,
                                    const std::string& source = {});

// The last step of every conversion: once whatever must take its name first
// has (beforeNaming, when given), installs the staged file as policy says and
// reports the file finished. Returns and throws as installOutput.
std::filesystem::path installWhenReady(files::StagedOutput& staged, const std::filesystem::path& destination,
                                       const std::stop_token& stop, NamingPolicy policy, const std::string& source,
                                       const std::function<void()>& beforeNaming, const ConversionProgress& progress);
