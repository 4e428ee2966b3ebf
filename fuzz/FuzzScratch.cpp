#include "FuzzScratch.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path root;

void removeRoot()
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace

FuzzScratch& FuzzScratch::get()
{
    static FuzzScratch scratch;
    return scratch;
}

FuzzScratch::FuzzScratch()
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / "tovo-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        fuzzFailure("couldn’t create a scratch folder");
    root_ = pattern;
    root = root_;
    std::atexit(removeRoot);
    input_ = root_ / "input.mp4";
    staging_ = root_ / "staging";
    output_ = root_ / "output";
    fs::create_directory(staging_);
    fs::create_directory(output_);
    // Nothing is ever written in the temporary folder, so any file that shows up here is a fault.
    ::setenv("TMPDIR", staging_.c_str(), 1);
}

const fs::path& FuzzScratch::writeInput(const std::uint8_t* data, std::size_t size)
{
    int fd = ::open(input_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fuzzFailure("couldn’t write the input file");
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written <= 0) {
            ::close(fd);
            fuzzFailure("couldn’t write the input file");
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    return input_;
}

void fuzzFailure(const char* what)
{
    std::fprintf(stderr, "tovo fuzz failure: %s\n", what);
    std::abort();
}
