#include "FileList.h"

#include <cerrno>
#include <fcntl.h>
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

} // namespace

std::vector<std::string> readFileList(const std::string& list, bool nulSeparated)
{
    const bool standardInput = list == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    Descriptor descriptor{fd, !standardInput};

    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::string current;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category());
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != separator) {
                current.push_back(buffer[i]);
            } else if (!current.empty()) {
                names.push_back(std::move(current));
                current.clear();
            }
        }
    }
    // The last name needs no separator after it.
    if (!current.empty())
        names.push_back(std::move(current));
    return names;
}
