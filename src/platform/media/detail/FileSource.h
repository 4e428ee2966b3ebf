#pragma once

#include "FFmpegOwners.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>

namespace media::detail {

// A source file read through our own AVIOContext rather than FFmpeg's file
// protocol: the name is never parsed as a URL ("a:b.mov" stays a file name),
// a folder, FIFO or device is refused before any blocking read, the errno of
// a failed read is kept for the message, and a stop request ends reads promptly.
class FileSource {
public:
    // Throws MediaError when the path cannot be opened as a regular, non-empty file.
    FileSource(const std::filesystem::path& path, std::stop_token stop);
    ~FileSource();
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    AVIOContext* avio() const { return avio_.get(); }
    int descriptor() const { return fd_; }
    // errno of the last failed read or seek, 0 if none failed.
    int lastErrno() const { return lastErrno_; }
    bool stopRequested() const { return stop_.stop_requested() || alsoStop_.stop_requested(); }
    // Reads end on this request too. Set it before another thread reads through the source.
    void alsoStopOn(std::stop_token stop) { alsoStop_ = std::move(stop); }

private:
    static int readPacket(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    int lastErrno_ = 0;
    std::stop_token stop_;
    std::stop_token alsoStop_;
    AvioPtr avio_;
};

} // namespace media::detail
