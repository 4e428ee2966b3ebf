#include "FileSink.h"

#include "ErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media::detail {

namespace {
constexpr int bufferSize = 64 * 1024;
}

FileSink::FileSink(const std::filesystem::path& path)
{
    using R = MediaError::Reason;
    // O_EXCL with O_CREAT never opens or replaces anything already there, and it
    // fails on a symlink even when the link dangles; O_NOFOLLOW keeps that true
    // should the flags ever change. 0666 lets the user's umask decide.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) {
        const int err = errno;
        if (err == EEXIST || err == ELOOP)
            throw MediaError(R::nameTaken, averrorText(AVERROR(err)));
        throw writeError(AVERROR(err), err);
    }
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (buffer)
        avio_.reset(avio_alloc_context(buffer, bufferSize, 1, this, nullptr, &FileSink::writePacket, &FileSink::seek));
    if (!avio_) {
        av_free(buffer);
        ::close(fd_);
        fd_ = -1;
        throw MediaError(R::noMemory);
    }
}

FileSink::~FileSink() { release(); }

void FileSink::release()
{
    if (avio_) {
        // The context may have swapped its buffer; free whichever it holds now.
        av_freep(&avio_->buffer);
        avio_.reset();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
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
    av_freep(&avio_->buffer);
    avio_.reset();
    const int fd = fd_;
    fd_ = -1;
    // close() can be where a network file system reports a failed write-back.
    // On Linux the descriptor is gone even when close() fails, so no retry.
    const int closed = ::close(fd);
    const int closeErrno = closed != 0 ? errno : 0;
    if (ioError < 0)
        fail(ioError);
    if (closed != 0 && closeErrno != EINTR)
        throw writeError(AVERROR(closeErrno), closeErrno);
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
    return position;
}

} // namespace media::detail
