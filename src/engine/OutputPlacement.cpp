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

path numbered(const path& folder, const std::string& base, const std::string& extension, int number)
{
    std::string name = base + " " + std::to_string(number);
    if (!extension.empty())
        name += "." + extension;
    return folder / name;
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

path installOutput(files::StagedOutput& staged, const path& destination, std::stop_token stop)
{
    const path folder = destination.parent_path();
    const std::string base = destination.stem().string();
    const std::string extension = extensionWithoutDot(destination);

    for (int number = 1; number <= lastNumber; ++number) {
        throwIfStopped(stop);
        path candidate = number == 1 ? destination : numbered(folder, base, extension, number);
        if (staged.tryInstall(candidate))
            return candidate;
    }
    throw ToolError(media::FailureReason::nameTaken);
}
