#include "FileMove.h"

#include "platform/media/ErrorTable.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace files {

namespace {

using std::filesystem::path;

bool isFolder(const path& folder)
{
    struct stat status {};
    return ::stat(folder.empty() ? "." : folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

MoveResult failure(int error, const path& to)
{
    // ENOENT and ENOTDIR also mean a vanished source; only a missing folder earns the folder's reason.
    media::FailureReason reason = media::reasonForErrno(error, media::Access::writing);
    if (reason == media::FailureReason::folderMissing && isFolder(to.parent_path()))
        reason = media::FailureReason::writeFailed;
    return {MoveOutcome::failed, reason, error};
}

// Gives from the name to within one file system without replacing anything.
// Returns 0 when done, EEXIST when the name is taken, EXDEV across file systems,
// otherwise the errno of the failure.
int placeNoReplace(const path& from, const path& to)
{
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;

    // The kernel or file system (some network and FUSE ones) lacks the flag:
    // a hard link claims the name atomically just as well.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    error = errno;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
        return error;

    // No hard links either: claim the name with an exclusive empty file, then
    // let the rename replace only that file of ours.
    int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claim < 0)
        return errno;
    ::close(claim);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    error = errno;
    ::unlink(to.c_str());
    return error;
}

int writeAll(int out, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(out, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Copies the rest of in to out. Returns 0 or the errno of the failure.
int copyAll(int in, int out)
{
    // In-kernel copying first; where it is refused (older kernels, unlike file
    // systems) or stops early, plain reads finish from wherever it got to.
    for (;;) {
        ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            break;
        int error = errno;
        if (error == EINTR)
            continue;
        if (error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL)
            break;
        return error;
    }

    std::vector<char> buffer(std::size_t{1} << 17);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (int error = writeAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return error;
    }
}

std::string randomTag()
{
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device device;
    std::uint64_t bits = (std::uint64_t{device()} << 32) ^ device();
    std::string tag;
    for (int i = 0; i < 16; ++i, bits >>= 4)
        tag.push_back(digits[bits & 0xf]);
    return tag;
}

// Opens a new hidden temporary in folder, or returns -1 with errno set.
int createTemporary(const path& folder, path& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / (".tovo-" + randomTag() + ".partial");
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Fills a complete temporary beside to, then gives it the final name.
MoveResult moveAcross(const path& from, const path& to)
{
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return failure(errno, to);

    path temporary;
    int out = createTemporary(to.parent_path(), temporary);
    if (out < 0) {
        int error = errno;
        ::close(source);
        return failure(error, to);
    }

    int error = copyAll(source, out);
    ::close(source);
    // EINVAL: the file system has nothing to sync to.
    if (error == 0 && ::fsync(out) != 0 && errno != EINVAL)
        error = errno;
    // Linux releases the descriptor even when close reports EINTR, and the data was already synced.
    if (::close(out) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0)
        error = placeNoReplace(temporary, to);
    if (error != 0) {
        ::unlink(temporary.c_str());
        if (error == EEXIST)
            return {MoveOutcome::exists, media::FailureReason::nameTaken, 0};
        return failure(error, to);
    }
    ::unlink(from.c_str());
    return {MoveOutcome::moved, media::FailureReason::other, 0};
}

} // namespace

MoveResult moveNoReplace(const path& from, const path& to)
{
    int error = placeNoReplace(from, to);
    if (error == 0)
        return {MoveOutcome::moved, media::FailureReason::other, 0};
    if (error == EEXIST)
        return {MoveOutcome::exists, media::FailureReason::nameTaken, 0};
    if (error == EXDEV)
        return moveAcross(from, to);
    return failure(error, to);
}

bool fileExists(const path& name)
{
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0;
}

} // namespace files
