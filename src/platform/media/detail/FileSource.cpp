#include "FileSource.h"

#include "ErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media::detail {

namespace {
constexpr int bufferSize = 64 * 1024;
}

FileSource::FileSource(const std::filesystem::path& path, std::stop_token stop) : stop_(std::move(stop))
{
    using R = MediaError::Reason;
    // O_NONBLOCK so that opening a FIFO with no writer returns at once; it is
    // cleared again below for a regular file, where it has no effect anyway.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw readError(AVERROR(errno), errno);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        int err = errno;
        ::close(fd_);
        throw readError(AVERROR(err), err);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd_);
        throw MediaError(R::isFolder);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw MediaError(R::notRegularFile);
    }
    if (info.st_size == 0) {
        ::close(fd_);
        throw MediaError(R::emptyFile);
    }
    size_ = info.st_size;
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer) {
        ::close(fd_);
        throw MediaError(R::noMemory);
    }
    avio_.reset(avio_alloc_context(buffer, bufferSize, 0, this, &FileSource::readPacket, nullptr, &FileSource::seek));
    if (!avio_) {
        av_free(buffer);
        ::close(fd_);
        throw MediaError(R::noMemory);
    }
}

FileSource::~FileSource()
{
    if (avio_) {
        // The context may have swapped its buffer; free whichever it holds now.
        av_freep(&avio_->buffer);
    }
    avio_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

int FileSource::readPacket(void* opaque, std::uint8_t* buf, int size)
{
    auto* self = static_cast<FileSource*>(opaque);
    if (self->stopRequested())
        return AVERROR_EXIT;
    for (;;) {
        ssize_t n = ::pread(self->fd_, buf, static_cast<std::size_t>(size), self->position_);
        if (n > 0) {
            self->position_ += n;
            return static_cast<int>(n);
        }
        if (n == 0)
            return AVERROR_EOF;
        if (errno == EINTR)
            continue;
        self->lastErrno_ = errno;
        return AVERROR(errno);
    }
}

std::int64_t FileSource::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<FileSource*>(opaque);
    // The file can grow or shrink while we read it; ask the system rather than trust the size we saw at open.
    struct stat info {};
    if (::fstat(self->fd_, &info) == 0)
        self->size_ = info.st_size;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return self->size_;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += self->position_;
        break;
    case SEEK_END:
        offset += self->size_;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    self->position_ = offset;
    return offset;
}

} // namespace media::detail
