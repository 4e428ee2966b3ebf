#include "BoxBytes.h"

#include "ErrorText.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <algorithm>

namespace media::detail {

FileBoxBytes::FileBoxBytes(FileSource& source) : source_(source)
{
    size_ = avio_size(source_.avio());
    if (size_ < 0)
        throw readError(static_cast<int>(size_), source_.lastErrno());
}

std::size_t FileBoxBytes::read(std::int64_t offset, std::uint8_t* into, std::size_t count)
{
    if (offset < 0 || offset >= size_)
        return 0;
    count = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(count), size_ - offset));
    AVIOContext* io = source_.avio();
    if (const std::int64_t at = avio_seek(io, offset, SEEK_SET); at < 0)
        throw readError(static_cast<int>(at), source_.lastErrno());
    std::size_t done = 0;
    while (done < count) {
        const int n = avio_read(io, into + done, static_cast<int>(std::min<std::size_t>(count - done, 1 << 20)));
        if (n == AVERROR_EOF || n == 0)
            break;
        if (n < 0)
            throw readError(n, source_.lastErrno());
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t MemoryBoxBytes::read(std::int64_t offset, std::uint8_t* into, std::size_t count)
{
    if (offset < 0 || offset >= size())
        return 0;
    count = std::min(count, bytes_.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes_.begin() + offset, count, into);
    return count;
}

} // namespace media::detail
