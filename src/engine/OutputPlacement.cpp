#include "OutputPlacement.h"

#include "ToolError.h"

#include <string>

namespace {

using std::filesystem::path;

constexpr int lastNumber = 10000;

std::string extensionWithoutDot(const path& file)
{
    std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace

path outputDestination(const path& video, AudioKind kind, const std::optional<path>& folder)
{
    path destination = (folder ? *folder : video.parent_path()) / video.stem();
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

path installOutput(files::StagedOutput& staged, const path& destination, std::stop_token stop, NamingPolicy policy)
{
    switch (policy) {
    case NamingPolicy::overwrite:
        throwIfStopped(stop);
        staged.replace(destination);
        return destination;
    case NamingPolicy::skipExisting:
        throwIfStopped(stop);
        if (!staged.tryInstall(destination))
            throw ToolError(media::FailureReason::outputExists);
        return destination;
    case NamingPolicy::nextFreeName:
        break;
    }
    for (int number = 1; number <= lastNumber; ++number) {
        throwIfStopped(stop);
        path candidate = numberedName(destination, number);
        if (staged.tryInstall(candidate))
            return candidate;
    }
    throw ToolError(media::FailureReason::nameTaken);
}

path installWhenReady(files::StagedOutput& staged, const path& destination, const std::stop_token& stop,
                      NamingPolicy policy, const std::function<void()>& beforeNaming,
                      const ConversionProgress& progress)
{
    if (beforeNaming)
        beforeNaming();
    path installed = installOutput(staged, destination, stop, policy);
    progress.finished();
    return installed;
}
