#include "IndexedPackets.h"

#include "platform/media/MediaError.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace media::detail {

IndexedPackets::IndexedPackets(const std::filesystem::path& path, std::shared_ptr<const TrackIndex> index,
                               std::stop_token stop)
    : index_(std::move(index)), file_(path, std::move(stop))
{
}

void IndexedPackets::seek(std::int64_t timestamp)
{
    const auto& entries = index_->entries;
    auto after = std::upper_bound(entries.begin(), entries.end(), timestamp,
                                  [](std::int64_t t, const TrackIndex::Entry& e) { return t < e.timestamp; });
    next_ = after == entries.begin() ? 0 : static_cast<std::size_t>(after - entries.begin() - 1);
}

IndexedPackets::Result IndexedPackets::next(AVPacket& packet)
{
    const auto& entries = index_->entries;
    if (next_ >= entries.size())
        return Result::end;
    if (file_.stopRequested())
        return Result::stopped;
    const TrackIndex::Entry& entry = entries[next_];
    av_packet_unref(&packet);
    if (entry.size < 0 || av_new_packet(&packet, entry.size) < 0)
        throw MediaError(FailureReason::noMemory);
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(entry.size)) {
        const ssize_t n = ::pread(file_.descriptor(), packet.data + got, static_cast<std::size_t>(entry.size) - got,
                                  static_cast<off_t>(entry.position + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            lastErrno_ = errno;
            return Result::failed;
        }
        // The index promises bytes the file doesn't hold: it was cut short.
        if (n == 0)
            return Result::truncated;
        got += static_cast<std::size_t>(n);
    }
    packet.stream_index = index_->streamIndex;
    packet.pts = packet.dts = entry.timestamp;
    packet.duration = next_ + 1 < entries.size() ? entries[next_ + 1].timestamp - entry.timestamp : 0;
    packet.pos = entry.position;
    if (entry.flags & AVINDEX_KEYFRAME)
        packet.flags |= AV_PKT_FLAG_KEY;
    ++next_;
    return Result::packet;
}

} // namespace media::detail
