#include "FileSink.h"

#include "ErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media::detail {

namespace {

constexpr int bufferSize = 64 * 1024;

} // namespace

FileSink::FileSink(int fd)
{
    using R = MediaError::Reason;
    if (fd < 0)
        throw MediaError(R::writeFailed, "no file to write");
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (buffer)
        avio_.reset(avio_alloc_context(buffer, bufferSize, 1, this, nullptr, &FileSink::writePacket, &FileSink::seek));
    if (!avio_) {
        av_free(buffer);
        throw MediaError(R::noMemory);
    }
    fd_ = fd;
    position_ = ::lseek(fd_, 0, SEEK_CUR);
    if (position_ >= 0)
        writeBehind_.emplace(fd, position_);
}

FileSink::~FileSink() { release(); }

void FileSink::release()
{
    if (avio_) {
        // The context may have swapped its buffer; free whichever it holds now.
        av_freep(&avio_->buffer);
        avio_.reset();
    }
    fd_ = -1;
}

void FileSink::fail(int averror) const
{
    // Once a write has failed, FFmpeg's later codes (often EIO or EINVAL from
    // the muxer) say less than the errno that started it.
    throw writeError(averror, lastErrno_);
}

void FileSink::close()
{
    if (!avio_)
        throw MediaError(MediaError::Reason::writeFailed, "already closed");
    avio_flush(avio_.get());
    const int ioError = avio_->error;
    release();
    // A write-back that a network file system fails later shows in the owner's
    // sync before the file is named, not here.
    if (ioError < 0)
        fail(ioError);
}

int FileSink::writePacket(void* opaque, std::uint8_t* buf, int size)
{
    auto* self = static_cast<FileSink*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->fd_, buf + done, static_cast<std::size_t>(size - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress without an error means no room is left.
        self->lastErrno_ = n < 0 ? errno : ENOSPC;
        return AVERROR(self->lastErrno_);
    }
    if (self->position_ >= 0) {
        self->position_ += size;
        if (self->writeBehind_)
            self->writeBehind_->wrote(self->position_);
    }
    return size;
}

std::int64_t FileSink::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<FileSink*>(opaque);
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
        struct stat info {};
        if (::fstat(self->fd_, &info) != 0) {
            self->lastErrno_ = errno;
            return AVERROR(self->lastErrno_);
        }
        return info.st_size;
    }
    int origin = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: origin = SEEK_SET; break;
    case SEEK_CUR: origin = SEEK_CUR; break;
    case SEEK_END: origin = SEEK_END; break;
    default: return AVERROR(EINVAL);
    }
    const off_t position = ::lseek(self->fd_, static_cast<off_t>(offset), origin);
    if (position < 0) {
        self->lastErrno_ = errno;
        return AVERROR(self->lastErrno_);
    }
    self->position_ = position;
    return position;
}

} // namespace media::detail
