#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// The fuzzers' private folders, made once per process and removed at exit:
// the input as a movie file, a temporary folder where the engine must write
// nothing (TMPDIR points there) and a destination folder for outputs.
class FuzzScratch {
public:
    static FuzzScratch& get();

    // Replaces the input file's content; returns its path (named .mp4).
    const std::filesystem::path& writeInput(const std::uint8_t* data, std::size_t size);
    const std::filesystem::path& staging() const { return staging_; }
    const std::filesystem::path& output() const { return output_; }

private:
    FuzzScratch();

    std::filesystem::path root_;
    std::filesystem::path input_;
    std::filesystem::path staging_;
    std::filesystem::path output_;
};

// Ends the process with a message, so libFuzzer keeps the input that led here.
[[noreturn]] void fuzzFailure(const char* what);
