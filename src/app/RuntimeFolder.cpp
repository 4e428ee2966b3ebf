#include "RuntimeFolder.h"

#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

// Room for "/tovoextract.socket" and the listening server's temporary
// sibling name in a sockaddr_un path.
constexpr std::size_t socketNameRoom = 32;

} // namespace

bool RuntimeFolder::isPrivate(const std::filesystem::path& folder)
{
    if (!folder.is_absolute() || folder.native().size() + socketNameRoom >= sizeof(sockaddr_un::sun_path))
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::optional<std::filesystem::path> RuntimeFolder::privateFolder(const std::filesystem::path& base)
{
    auto folder = base / ("tovoextract-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // An existing folder is trusted only as we would have made it: somebody
    // else may have created it first to catch our launches.
    if (!isPrivate(folder))
        return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> RuntimeFolder::forCurrentUser()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::filesystem::path folder(runtime);
        if (isPrivate(folder))
            return folder;
    }
    return privateFolder("/tmp");
}
