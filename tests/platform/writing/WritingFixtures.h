#pragma once

#include "TempFolderTest.h"

#include "platform/media/PcmBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <sys/mount.h>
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
