#include "FileList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::size_t blockSize = 65536;

// Whether fd has bytes (or its end) to read; false once stop is requested.
bool readable(int fd, const std::stop_token& stop)
{
    pollfd wanted{fd, POLLIN, 0};
    while (!stop.stop_requested()) {
        // A tenth of a second between looks at the stop request.
        const int ready = ::poll(&wanted, 1, 100);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // read() then says what is wrong
    }
    return false;
}

} // namespace

FileList::FileList(const std::string& list, bool nulSeparated)
    : fd_(list == "-" ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC)), owned_(list != "-"),
      nulSeparated_(nulSeparated)
{
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category());
}

FileList::~FileList()
{
    if (owned_)
        ::close(fd_);
}

std::optional<std::string> FileList::next(std::stop_token stop)
{
    const char separator = nulSeparated_ ? '\0' : '\n';
    for (;;) {
        const std::size_t end = buffer_.find(separator, unread_);
        // The last name needs no separator after it.
        if (end == std::string::npos && !ended_ && fill(stop))
            continue;
        if (end == std::string::npos && (!ended_ || unread_ == buffer_.size()))
            return std::nullopt;
        std::string name = buffer_.substr(unread_, end == std::string::npos ? std::string::npos : end - unread_);
        unread_ = end == std::string::npos ? buffer_.size() : end + 1;
        if (!nulSeparated_ && !name.empty() && name.back() == '\r')
            name.pop_back();
        if (!name.empty())
            return name;
    }
}

// Reads the next block after what is left of the last; false on a stop or a NUL in a list of lines.
bool FileList::fill(const std::stop_token& stop)
{
    buffer_.erase(0, unread_);
    unread_ = 0;
    char block[blockSize];
    for (;;) {
        if (!readable(fd_, stop))
            return false;
        const ssize_t n = ::read(fd_, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category());
        if (n == 0) {
            ended_ = true;
            return true;
        }
        if (!nulSeparated_ && std::memchr(block, '\0', static_cast<std::size_t>(n))) {
            holdsNul_ = true;
            ended_ = true;
            buffer_.clear();
            return false;
        }
        buffer_.append(block, static_cast<std::size_t>(n));
        return true;
    }
}
