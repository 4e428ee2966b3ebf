#include "OutputPlacement.h"

#include "ToolError.h"
#include "Uuid.h"
#include "platform/files/FileMove.h"
#include "platform/media/MediaError.h"

#include <cstdlib>
#include <string>
#include <system_error>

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

path stagedFile(const path& destination)
{
    // TMPDIR alone, as POSIX tools read it; a missing folder then shows up as the
    // writer's plain error instead of a technical one here.
    const char* tmpdir = std::getenv("TMPDIR");
    path folder = tmpdir && *tmpdir ? path(tmpdir) : path("/tmp");
    std::string name = "tovo-" + Uuid::random().text();
    std::string extension = extensionWithoutDot(destination);
    if (!extension.empty())
        name += "." + extension;
    return folder / name;
}

path installOutput(const path& staged, const path& destination, std::stop_token stop)
{
    const path folder = destination.parent_path();
    const std::string base = destination.stem().string();
    const std::string extension = extensionWithoutDot(destination);

    for (int number = 1; number <= lastNumber; ++number) {
        throwIfStopped(stop);
        path candidate = number == 1 ? destination : numbered(folder, base, extension, number);
        files::MoveResult result = files::moveNoReplace(staged, candidate);
        if (result.outcome == files::MoveOutcome::moved)
            return candidate;
        // A failure on a taken name (a folder, say) only means that name is unusable.
        if (result.outcome == files::MoveOutcome::failed && !files::fileExists(candidate))
            throw media::MediaError(result.reason, std::error_code(result.error, std::generic_category()).message());
    }
    throw ToolError(media::FailureReason::nameTaken);
}
