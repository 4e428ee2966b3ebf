#pragma once

#include "FFmpegOwners.h"
#include "WriteBehind.h"

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace media::detail {

// An output written through our own AVIOContext over a descriptor the caller
// owns, rather than through FFmpeg's file protocol: FFmpeg never opens
// anything by name, and the errno of a failed write is kept so a full disk can
// be told apart from other failures.
class FileSink {
public:
    // Writes and seeks through fd, from its current offset; fd stays open and
    // the caller's. Throws MediaError.
    explicit FileSink(int fd);
    // Frees the context without reporting anything; the bytes written stay in the file.
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    AVIOContext* avio() const { return avio_.get(); }
    // errno of the last failed write or seek, 0 if none failed.
    int lastErrno() const { return lastErrno_; }
    // The error a failed FFmpeg call should be reported as, preferring what the
    // file system told us over FFmpeg's own code.
    [[noreturn]] void fail(int averror) const;
    // Writes out what the context still buffers and lets go of the descriptor.
    // Throws MediaError when any write so far or the flush failed.
    void close();

private:
    static int writePacket(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    void release();

    int fd_ = -1;
    int lastErrno_ = 0;
    // The file offset as our own writes and seeks moved it (-1 when the
    // descriptor can't seek), and the write-back that follows it.
    off_t position_ = -1;
    std::optional<WriteBehind> writeBehind_;
    AvioPtr avio_;
};

} // namespace media::detail
