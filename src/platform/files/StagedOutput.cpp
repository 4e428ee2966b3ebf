#include "StagedOutput.h"

#include "platform/media/ErrorTable.h"
#include "platform/media/MediaError.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace files {

namespace {

using std::filesystem::path;

// The test seam's pretence, as bits: an atomic of the struct itself would need libatomic.
constexpr unsigned noUnnamedFiles = 1, noReplaceRename = 2, noHardLinks = 4;
std::atomic<unsigned> pretended{0};

bool lacks(unsigned what) { return (pretended.load() & what) != 0; }

const char* orHere(const path& folder) { return folder.empty() ? "." : folder.c_str(); }

bool isFolder(const path& folder)
{
    struct stat status {};
    return ::stat(orHere(folder), &status) == 0 && S_ISDIR(status.st_mode);
}

[[noreturn]] void fail(int error, const path& folder)
{
    // ENOENT and ENOTDIR also mean a file of ours that vanished, or no /proc to
    // name it through; only a folder that is really gone earns the folder's reason.
    media::FailureReason reason = media::reasonForErrno(error, media::Access::writing);
    if (reason == media::FailureReason::folderMissing && isFolder(folder))
        reason = media::FailureReason::writeFailed;
    throw media::MediaError(reason, std::generic_category().message(error));
}


// What open(O_TMPFILE) says where the file system can't hold an unnamed file:
// EOPNOTSUPP from most, EISDIR from kernels that predate the flag and open the
// folder itself, EINVAL where the flag is refused outright.
bool cannotHoldUnnamed(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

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

// A name that a file manager hides, for a file that isn't complete yet or is
// about to take its real name.
path hiddenStandIn() { return ".tovo-" + randomTag() + ".partial"; }

// Gives the unnamed file a name; a link never replaces anything. Returns 0 or the errno.
int linkUnnamed(int fd, const path& name)
{
    if (lacks(noHardLinks))
        return EPERM;
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error != ENOENT)
        return error;
    // No /proc: the descriptor itself can be linked where the kernel lets this
    // process (it needs CAP_DAC_READ_SEARCH on older kernels). A missing folder
    // gives ENOENT here as well.
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno;
}

// Gives the hidden stand-in the name without replacing anything there. Returns 0 or the errno.
int placeHidden(int folderFd, const path& hiddenName, const path& name)
{
    int error = EINVAL;
    if (!lacks(noReplaceRename)) {
        if (::syscall(SYS_renameat2, folderFd, hiddenName.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        error = errno;
    }
    if (error != EINVAL && error != ENOSYS)
        return error;

    // The kernel or file system (some network and FUSE ones) lacks the flag: a
    // hard link claims the name atomically just as well.
    error = EPERM;
    if (!lacks(noHardLinks)) {
        if (::linkat(folderFd, hiddenName.c_str(), AT_FDCWD, name.c_str(), 0) == 0) {
            ::unlinkat(folderFd, hiddenName.c_str(), 0);
            return 0;
        }
        error = errno;
    }
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
        return error;

    // No hard links either: claim the name with an exclusive empty file, then
    // let the rename replace only that file of ours.
    const int claim = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claim < 0)
        return errno;
    ::close(claim);
    if (::renameat(folderFd, hiddenName.c_str(), AT_FDCWD, name.c_str()) == 0)
        return 0;
    error = errno;
    ::unlink(name.c_str());
    return error;
}

// File systems that keep local data and report a failed write (a full disk,
// an I/O error) from the write itself.
bool reportsFailuresLate(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0xF2F52010: // f2fs
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0x794C7630: // overlayfs
        return false;
    default:
        return true;
    }
}

} // namespace

bool nameTaken(const path& name)
{
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0;
}

StagedOutput StagedOutput::create(const path& folder)
{
    // 0666, as every file we write: the user's umask decides.
    // Without hard links an unnamed file could never be named.
    if (!lacks(noUnnamedFiles | noHardLinks)) {
        const int fd = ::open(orHere(folder), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0)
            return StagedOutput(fd, -1, {});
        if (!cannotHoldUnnamed(errno))
            fail(errno, folder);
    }

    const int folderFd = ::open(orHere(folder), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        fail(errno, folder);
    // Hidden, so that a file manager doesn't show it while it grows. O_EXCL never
    // opens anything already there and, with O_NOFOLLOW, never a symlink.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path hiddenName = hiddenStandIn();
        const int fd = ::openat(folderFd, hiddenName.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0)
            return StagedOutput(fd, folderFd, std::move(hiddenName));
        if (errno != EEXIST) {
            const int error = errno;
            ::close(folderFd);
            fail(error, folder);
        }
    }
    ::close(folderFd);
    throw media::MediaError(media::FailureReason::nameTaken, "no unused hidden name");
}

StagedOutput::StagedOutput(int fd, int folderFd, path hiddenName)
    : fd_(fd), folderFd_(folderFd), hiddenName_(std::move(hiddenName))
{
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folderFd_(std::exchange(other.folderFd_, -1)),
      hiddenName_(std::exchange(other.hiddenName_, {})), synced_(other.synced_), installed_(other.installed_)
{
}

StagedOutput& StagedOutput::operator=(StagedOutput&& other) noexcept
{
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        folderFd_ = std::exchange(other.folderFd_, -1);
        hiddenName_ = std::exchange(other.hiddenName_, {});
        synced_ = other.synced_;
        installed_ = other.installed_;
    }
    return *this;
}

StagedOutput::~StagedOutput() { discard(); }

void StagedOutput::discard() noexcept
{
    // An unnamed file goes with its last descriptor; a hidden one needs removing.
    if (folderFd_ >= 0 && !installed_ && !hiddenName_.empty())
        ::unlinkat(folderFd_, hiddenName_.c_str(), 0);
    if (folderFd_ >= 0)
        ::close(folderFd_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = folderFd_ = -1;
    hiddenName_.clear();
}

void StagedOutput::syncBeforeNaming(const path& folder)
{
    // Once, before the first name, where the file system may still refuse what
    // it accepted: a network or FUSE file system can report a failed write only
    // here, and the name must never stand for a file it didn't keep. A local
    // disk reports every failure, a full disk included, as the bytes are
    // written; syncing there would only buy durability against a power cut in
    // the seconds after naming, at the cost of waiting for the whole file to
    // reach the disk (as long as the conversion itself for a large WAV), which
    // no other tool makes its users wait for. EINVAL: nothing to sync to.
    if (!synced_ && reportsFailuresLate(fd_)) {
        if (::fdatasync(fd_) != 0 && errno != EINVAL)
            fail(errno, folder);
        synced_ = true;
    }
}

bool StagedOutput::tryInstall(const path& name)
{
    const path folder = name.parent_path();
    if (fd_ < 0 || installed_)
        throw media::MediaError(media::FailureReason::writeFailed, "no unnamed file to install");
    syncBeforeNaming(folder);

    const int error = folderFd_ < 0 ? linkUnnamed(fd_, name) : placeHidden(folderFd_, hiddenName_, name);
    if (error == 0) {
        installed_ = true;
        return true;
    }
    // A failure on a taken name (one a link can't be made over, say) only means that name is unusable.
    if (error == EEXIST || nameTaken(name))
        return false;
    fail(error, folder);
}

void StagedOutput::replace(const path& name)
{
    const path folder = name.parent_path();
    if (fd_ < 0 || installed_)
        throw media::MediaError(media::FailureReason::writeFailed, "no unnamed file to install");
    syncBeforeNaming(folder);

    if (folderFd_ >= 0) {
        if (::renameat(folderFd_, hiddenName_.c_str(), AT_FDCWD, name.c_str()) != 0)
            fail(errno, folder);
        installed_ = true;
        return;
    }
    // Should the process die between the link and the rename, what stays is a
    // complete file under a hidden name, never a partial one under the real name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const path hidden = folder / hiddenStandIn();
        int error = linkUnnamed(fd_, hidden);
        if (error == EEXIST)
            continue;
        if (error != 0)
            fail(error, folder);
        if (::rename(hidden.c_str(), name.c_str()) == 0) {
            installed_ = true;
            return;
        }
        error = errno;
        ::unlink(hidden.c_str());
        fail(error, folder);
    }
    throw media::MediaError(media::FailureReason::nameTaken, "no unused hidden name");
}

void StagedOutput::pretendLackingForTesting(Lacking lacking)
{
    pretended.store((lacking.unnamedFiles ? noUnnamedFiles : 0u) | (lacking.noReplaceRename ? noReplaceRename : 0u)
                    | (lacking.hardLinks ? noHardLinks : 0u));
}

} // namespace files
