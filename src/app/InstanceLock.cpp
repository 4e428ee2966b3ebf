#include "InstanceLock.h"

#include <sys/file.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

InstanceLock::InstanceLock(const std::filesystem::path& file)
{
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return;
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        state_ = State::Held;
    else if (errno == EWOULDBLOCK)
        state_ = State::HeldElsewhere;
}

InstanceLock::~InstanceLock()
{
    // Closing releases the lock; the file stays, so a waiting launch never
    // races a removal.
    if (fd_ >= 0)
        ::close(fd_);
}
