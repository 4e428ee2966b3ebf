/*
 * Reads a track's packets straight from the file at the positions an index lists, and stamps and
 * trims them from that index. next_ is the entry to read, cut_ the first edit cut not yet passed,
 * and skip_ the start padding still to be hidden. seek sets all three together, and each
 * successful next moves on by one entry. Without a seek, reading starts at the first entry with
 * the whole of the start padding.
 */
#include "IndexedPackets.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>
#include <utility>

namespace media::detail {

IndexedPackets::IndexedPackets(const std::filesystem::path& path, std::shared_ptr<const TrackIndex> index,
                               std::stop_token stop)
    : index_(std::move(index)), file_(path, std::move(stop)), skip_(index_->startPad)
{
}

void IndexedPackets::seek(std::int64_t timestamp)
{
    const auto& entries = index_->entries;
    if (index_->ordered) {
        auto after = std::upper_bound(entries.begin(), entries.end(), timestamp,
                                      [](std::int64_t t, const TrackIndex::Entry& e) { return t < e.timestamp; });
        // Steps back from the first later entry to the one that covers timestamp: with entries at
        // 0, 1024 and 2048, 1500 gives the second. A time before the first entry, or an empty
        // index, gives 0.
        next_ = after == entries.begin() ? 0 : static_cast<std::size_t>(after - entries.begin() - 1);
    } else {
        // The presented frames alone are in order: the last packet whose
        // first presented frame is at or before timestamp, and the packets
        // after it as the demuxer lists them.
        const auto& cuts = index_->cuts;
        std::size_t cut = 0;
        next_ = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Cuts are sorted by entry, so one pass over both lists is enough.
            while (cut < cuts.size() && cuts[cut].entry < i)
                ++cut;
            const std::int64_t skip = cut < cuts.size() && cuts[cut].entry == i ? cuts[cut].skip : 0;
            // No early exit, as a later entry may still qualify; the last that does wins. An entry
            // at 2048 with a skip of 100 counts from 2148, so a seek to 2100 passes it over.
            if (!(entries[i].flags & AVINDEX_DISCARD_FRAME) && entries[i].timestamp + skip <= timestamp)
                next_ = i;
        }
    }
    const auto& cuts = index_->cuts;
    // next only moves cut_ forward, so a seek backwards has to find its place afresh.
    cut_ = static_cast<std::size_t>(
        std::lower_bound(cuts.begin(), cuts.end(), next_,
                         [](const EditCut& c, std::size_t entry) { return c.entry < entry; })
        - cuts.begin());
    // The MPEG-4 demuxer's rule: what is left of the start's padding past the packet sought to.
    skip_ = 0;
    if (!entries.empty() && index_->sampleRate > 0 && index_->timeBase.num > 0 && index_->timeBase.den > 0) {
        const std::int64_t passed = av_rescale_q(entries[next_].timestamp - entries.front().timestamp,
                                                 index_->timeBase, AVRational{1, index_->sampleRate});
        // With padding of 2112 samples, packets of 1024 and a tick per sample, the second packet
        // still hides 1088, the third 64 and later ones nothing.
        skip_ = std::max<std::int64_t>(index_->startPad - passed, 0);
    }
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
    // pread may return fewer bytes than asked for, so it is repeated from where it stopped.
    while (got < static_cast<std::size_t>(entry.size)) {
        const ssize_t n = ::pread(file_.descriptor(), packet.data + got, static_cast<std::size_t>(entry.size) - got,
                                  static_cast<off_t>(entry.position + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            lastErrno_ = errno;
            // next_ and skip_ are still untouched here, so another call tries the same packet
            // again.
            return Result::failed;
        }
        // The index promises bytes the file doesn't hold: it was cut short.
        if (n == 0)
            return Result::truncated;
        got += static_cast<std::size_t>(n);
    }
    packet.stream_index = index_->streamIndex;
    packet.pts = packet.dts = entry.timestamp;
    const bool last = next_ + 1 == entries.size();
    // An entry lasts until the next one starts; the last has only the track's end to go by, and
    // never gets a negative length.
    packet.duration = last ? std::max<std::int64_t>(index_->end - entry.timestamp, 0)
                           : entries[next_ + 1].timestamp - entry.timestamp;
    packet.pos = entry.position;
    if (entry.flags & AVINDEX_KEYFRAME)
        packet.flags |= AV_PKT_FLAG_KEY;
    if (entry.flags & AVINDEX_DISCARD_FRAME)
        packet.flags |= AV_PKT_FLAG_DISCARD;
    // Taken once: only the first packet after a seek or the start carries the padding.
    std::int64_t skip = std::exchange(skip_, 0);
    std::int64_t drop = last ? index_->endPadding : 0;
    const auto& cuts = index_->cuts;
    while (cut_ < cuts.size() && cuts[cut_].entry < next_)
        ++cut_;
    if (cut_ < cuts.size() && cuts[cut_].entry == next_) {
        // Padding left over from the start takes precedence over the cut's own skip; the two
        // aren't added.
        if (skip <= 0)
            skip = cuts[cut_].skip;
        // The larger trim covers both: end padding of 500 and a cut's drop of 300 give 500.
        drop = std::max(drop, cuts[cut_].drop);
    }
    markEdges(packet, skip, drop);
    ++next_;
    return Result::packet;
}

} // namespace media::detail
