/*
 * Turns a video's path into the name its audio gets and puts the finished staged file under that
 * name. The folder and base name come from paths alone; numbered variants of that name are then
 * tried in order, 1 upward, with the disk deciding which is free. Ownership of a taken name rests
 * on the source record read from the file there, not on its name. The look-ups and the install
 * walk the same sequence, so both see a video's candidates in the same order.
 */
#include "OutputPlacement.h"

#include "ToolError.h"
#include "platform/media/OutputRecord.h"

#include <string>

namespace {

using std::filesystem::path;

constexpr int lastNumber = 10000;

std::string extensionWithoutDot(const path& file)
{
    // The extension comes with its dot; the empty case returns early because substr(1) on an empty
    // string throws.
    std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace

std::optional<path> mirroredFolder(const path& video, const path& folder, const path& relativeTo)
{
    std::error_code error;
    const path from = std::filesystem::absolute(relativeTo, error).lexically_normal();
    const path at = std::filesystem::absolute(video, error).lexically_normal().parent_path();
    const path under = at.lexically_relative(from);
    // Whole path components are compared, so a folder called "..old" still counts as under
    // relativeTo, while "../b" doesn't.
    if (error || under.empty() || *under.begin() == "..")
        return std::nullopt;
    // A video directly in relativeTo gives "." here, which normalizing drops.
    return (folder / under).lexically_normal();
}

path outputDestination(const path& video, AudioKind kind, const std::optional<path>& folder,
                       const std::optional<path>& relativeTo)
{
    std::optional<path> mirrored = folder && relativeTo ? mirroredFolder(video, *folder, *relativeTo) : std::nullopt;
    path destination = (mirrored ? *mirrored : folder ? *folder : video.parent_path()) / video.stem();
    // Appended rather than replaced, so "talk.v2.mov" becomes "talk.v2.m4a" and keeps its ".v2".
    destination += "." + kind.ext();
    return destination;
}

files::StagedOutput stagedFile(const path& destination)
{
    return files::StagedOutput::create(destination.parent_path());
}

path numberedName(const path& destination, int number)
{
    if (number <= 1)
        return destination;
    const std::string extension = extensionWithoutDot(destination);
    std::string name = destination.stem().string() + " " + std::to_string(number);
    if (!extension.empty())
        name += "." + extension;
    return destination.parent_path() / name;
}

namespace {

std::optional<std::string> recordOf(const path& name)
{
    const std::optional<media::OutputRecord> record = media::readOutputRecord(name);
    return record && record->source ? std::optional(record->source->text()) : std::nullopt;
}

bool holdsOwnAudio(const path& name, const std::string& source)
{
    // Without the empty check, a record whose text is empty would match a video that has no source
    // text.
    return !source.empty() && recordOf(name) == source;
}

} // namespace

std::unordered_map<std::string, path> outputsByRecord(const path& destination)
{
    std::unordered_map<std::string, path> found;
    for (int number = 1; number <= lastNumber; ++number) {
        path candidate = numberedName(destination, number);
        // A gap ends the search: with "clip 2.m4a" gone, "clip 3.m4a" isn't looked at.
        if (!files::nameTaken(candidate))
            break;
        if (std::optional<std::string> record = recordOf(candidate))
            found.try_emplace(std::move(*record), std::move(candidate));
    }
    return found;
}

std::optional<path> existingOutput(const path& destination, const std::string& source)
{
    if (source.empty())
        return std::nullopt;
    std::unordered_map<std::string, path> outputs = outputsByRecord(destination);
    const auto found = outputs.find(source);
    return found == outputs.end() ? std::nullopt : std::optional(std::move(found->second));
}

path installOutput(files::StagedOutput& staged, const path& destination, std::stop_token stop, NamingPolicy policy,
                   const std::string& source)
{
    for (int number = 1; number <= lastNumber; ++number) {
        throwIfStopped(stop);
        path candidate = numberedName(destination, number);
        // Linking never replaces, so of processes racing for a free name one wins.
        if (staged.tryInstall(candidate))
            return candidate;
        // Reached only when the name is taken; nextFreeName is tested first, which spares reading
        // that file's record.
        if (policy == NamingPolicy::nextFreeName || !holdsOwnAudio(candidate, source))
            continue;
        if (policy == NamingPolicy::skipExisting)
            throw ExistingOutput(candidate);
        staged.replace(candidate);
        return candidate;
    }
    throw ToolError(media::FailureReason::nameTaken);
}

path installWhenReady(files::StagedOutput& staged, const path& destination, const std::stop_token& stop,
                      NamingPolicy policy, const std::string& source, const std::function<void()>& beforeNaming,
                      const ConversionProgress& progress)
{
    if (beforeNaming)
        beforeNaming();
    path installed = installOutput(staged, destination, stop, policy, source);
    // Reported only after the install returns, so a stop, a skip or a failed naming never counts
    // as finished.
    progress.finished();
    return installed;
}
