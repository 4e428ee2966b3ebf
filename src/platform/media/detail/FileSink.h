#pragma once

#include "FFmpegOwners.h"

#include <cstdint>
#include <filesystem>

namespace media::detail {

// An output file written through our own AVIOContext rather than FFmpeg's file
// protocol: the name is never parsed as a URL, the file is created exclusively
// (an existing file, folder or symlink at the path is left untouched and the
// open fails), the umask applies, and the errno of a failed write is kept so a
// full disk can be told apart from other failures.
class FileSink {
public:
    // Creates the file at once. Throws MediaError.
    explicit FileSink(const std::filesystem::path& path);
    // Closes the descriptor without reporting anything; the bytes written stay on disk.
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    AVIOContext* avio() const { return avio_.get(); }
    // errno of the last failed write or seek, 0 if none failed.
    int lastErrno() const { return lastErrno_; }
    // The error a failed FFmpeg call should be reported as, preferring what the
    // file system told us over FFmpeg's own code.
    [[noreturn]] void fail(int averror) const;
    // Writes out what the context still buffers and closes the file. Throws
    // MediaError when any write so far, the flush or the close failed.
    void close();

private:
    static int writePacket(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    void release();

    int fd_ = -1;
    int lastErrno_ = 0;
    AvioPtr avio_;
};

} // namespace media::detail
