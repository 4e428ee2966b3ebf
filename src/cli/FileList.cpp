#include "FileList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace {

struct Descriptor {
    int fd;
    bool owned;
    ~Descriptor()
    {
        if (owned)
            ::close(fd);
    }
};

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

FileListEnd readFileList(const std::string& list, bool nulSeparated, std::vector<std::string>& names,
                         std::stop_token stop)
{
    const bool standardInput = list == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    Descriptor descriptor{fd, !standardInput};

    const std::size_t first = names.size();
    const char separator = nulSeparated ? '\0' : '\n';
    std::string current;
    const auto endName = [&] {
        if (!nulSeparated && !current.empty() && current.back() == '\r')
            current.pop_back();
        if (!current.empty())
            names.push_back(std::move(current));
        current.clear();
    };
    char buffer[65536];
    for (;;) {
        if (!readable(fd, stop))
            return FileListEnd::stopped;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category());
        if (n == 0)
            break;
        if (!nulSeparated && std::memchr(buffer, '\0', static_cast<std::size_t>(n))) {
            names.resize(first);
            return FileListEnd::holdsNul;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != separator)
                current.push_back(buffer[i]);
            else
                endName();
        }
    }
    // The last name needs no separator after it.
    endName();
    return FileListEnd::complete;
}
