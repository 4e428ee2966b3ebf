#pragma once

#include "TempFolderTest.h"

#include "platform/media/PcmBuffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace writing {

using ::TempFolderTest;

// Interleaved samples with one sine per channel; a frequency of 0 leaves the channel silent.
inline std::vector<float> interleavedTones(const std::vector<double>& frequencies, int rate, std::int64_t frames,
                                           double amplitude = 0.5)
{
    const auto channels = frequencies.size();
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    for (std::int64_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            const double phase = 2.0 * std::numbers::pi * frequencies[c] * static_cast<double>(i) / rate;
            samples[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(amplitude * std::sin(phase));
        }
    }
    return samples;
}

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file the test opens itself, as the engine's staged output would be, for a
// writer to borrow; closed when it goes. Writers never create or name files.
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& path, int access = O_RDWR)
        : fd_(::open(path.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        if (fd_ < 0)
            throw std::runtime_error("Could not open " + path.string() + ": " + std::strerror(errno));
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int descriptor() const { return fd_; }
    // Still open: writers borrow the descriptor and must not close it.
    bool isOpen() const { return ::fcntl(fd_, F_GETFD) != -1; }

private:
    int fd_;
};

// A 64 KiB tmpfs, so that writing fills the disk after a few dozen kilobytes.
// Mounting needs privileges a test run may not have; mounted() says whether it worked.
class TinyDisk {
public:
    explicit TinyDisk(std::filesystem::path where) : where_(std::move(where))
    {
        std::filesystem::create_directories(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    ~TinyDisk()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return where_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

inline const char* const diskFullSentence = "There isn’t enough space on the disk to save the audio file.";

} // namespace writing
