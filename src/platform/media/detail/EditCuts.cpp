#include "EditCuts.h"

#include "BoxBytes.h"
#include "Demuxer.h"
#include "EditList.h"
#include "PcmLayout.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>

namespace media::detail {

namespace {

// A media range [from, to) an edit plays, in the media's time scale.
struct Span {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// The packets of the media as stored, by position in the file: what the
// demuxer's index entries were before it arranged them by the edits.
class MediaPackets {
public:
    explicit MediaPackets(AVStream& stream, std::int64_t mediaDuration, std::int64_t bytesPerFrame)
        : stream_(stream), count_(avformat_index_get_entries_count(&stream)), mediaDuration_(mediaDuration),
          bytesPerFrame_(bytesPerFrame)
    {
    }

    // Whether positions rise with the packets, so that one names one packet.
    bool ordered() const
    {
        for (int i = 1; i < count_; ++i)
            if (!(at(i - 1).pos < at(i).pos))
                return false;
        return count_ > 0;
    }

    // The packet stored at position, or -1.
    int find(std::int64_t position) const
    {
        int low = 0, high = count_;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (at(middle).pos < position)
                low = middle + 1;
            else
                high = middle;
        }
        return low < count_ && at(low).pos == position ? low : -1;
    }

    std::int64_t time(int i) const { return at(i).timestamp; }

    // How long packet i plays, as the demuxer weighed it against the edits.
    std::int64_t duration(int i) const
    {
        if (i + 1 < count_)
            return at(i + 1).timestamp - at(i).timestamp;
        if (bytesPerFrame_ > 0)
            return at(i).size / bytesPerFrame_;
        return mediaDuration_ - at(i).timestamp;
    }

private:
    const AVIndexEntry& at(int i) const { return *avformat_index_get_entry(&stream_, i); }

    AVStream& stream_;
    int count_ = 0;
    std::int64_t mediaDuration_ = 0;
    std::int64_t bytesPerFrame_ = 0;
};

std::vector<Span> editedSpans(const EditList& list)
{
    std::vector<Span> spans;
    for (const EditList::Edit& edit : list.edits) {
        if (edit.mediaTime == -1)
            continue;
        // A dwell, a changed speed or a time before the media: the demuxer's own reading stands.
        if (edit.mediaTime < 0 || edit.rate != 1.0)
            return {};
        // The demuxer's own rounding of the edit's length into the media's time scale.
        const std::int64_t length = av_rescale(edit.duration, list.mediaScale, list.movieScale);
        if (length <= 0 || edit.mediaTime > INT64_MAX - length)
            return {};
        spans.push_back({edit.mediaTime, edit.mediaTime + length});
    }
    return spans;
}

} // namespace

std::vector<EditCut> editCuts(const std::filesystem::path& path, const AVStream& stream, std::stop_token stop)
{
    const AVCodecParameters& par = *stream.codecpar;
    if (par.codec_type != AVMEDIA_TYPE_AUDIO || par.sample_rate <= 0 || stream.time_base.num != 1
        || stream.time_base.den != par.sample_rate || stream.id <= 0)
        return {};
    std::optional<EditList> list;
    {
        FileSource source(path, stop);
        FileBoxBytes bytes(source);
        list = readEditList(bytes, static_cast<std::uint32_t>(stream.id));
    }
    if (!list || list->mediaScale != par.sample_rate)
        return {};
    const std::vector<Span> spans = editedSpans(*list);
    // One edit that plays to the media's end: the demuxer selects exactly that.
    if (spans.empty() || (spans.size() == 1 && spans.front().to >= list->mediaDuration))
        return {};

    Demuxer media(path, stop, Demuxer::Edits::ignored);
    AVFormatContext* ctx = media.context();
    if (static_cast<unsigned>(stream.index) >= ctx->nb_streams || ctx->streams[stream.index]->id != stream.id)
        return {};
    std::int64_t bytesPerFrame = 0;
    if (auto layout = linearPcmLayout(par))
        bytesPerFrame = layout->bitsPerChannel / 8 * layout->channelsPerFrame;
    const MediaPackets stored(*ctx->streams[stream.index], list->mediaDuration, bytesPerFrame);
    if (!stored.ordered())
        return {};

    // The demuxer lists, for each edit in turn, the packets from a second
    // before its start to the first one reaching its end, those outside it
    // marked for discard: the packet where a later edit starts among them,
    // and all of the one where an edit ends kept. Each edit's first whole
    // packet stands where the edits before it end by their durations, so the
    // frames kept of the packet it starts in move that edit's packets on.
    auto* edited = const_cast<AVStream*>(&stream);
    const int count = avformat_index_get_entries_count(edited);
    std::vector<EditCut> cuts;
    std::size_t edit = 0;
    std::int64_t shift = 0;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(edited, i);
        const int packet = entry ? stored.find(entry->pos) : -1;
        if (packet < 0 || edit >= spans.size())
            return {};
        const std::int64_t start = stored.time(packet);
        const std::int64_t length = stored.duration(packet);
        if (length <= 0)
            return {};
        const Span& span = spans[edit];
        const std::int64_t from = std::max(start, span.from);
        const std::int64_t to = std::min(start + length, span.to);
        const std::int64_t selected = std::max<std::int64_t>(to - from, 0);
        const bool kept = !(entry->flags & AVINDEX_DISCARD_FRAME);
        const bool editEnds = start + length >= span.to;
        EditCut cut{static_cast<std::size_t>(i), entry->pos};
        cut.length = length;
        if (!kept && selected > 0) {
            // Where the first edit starts inside a packet the demuxer skips into it itself.
            if (edit == 0)
                return {};
            cut.keep = true;
            cut.skip = from - start;
            shift = selected;
        } else if (kept && selected == 0) {
            return {}; // not the demuxer's arrangement after all
        }
        if (kept || cut.keep)
            cut.drop = start + length - to;
        cut.shift = shift;
        if (editEnds)
            shift = 0;
        cut.shiftAfter = shift;
        if (cut.keep || cut.drop > 0 || cut.shiftAfter != cut.shift)
            cuts.push_back(cut);
        if (editEnds)
            ++edit;
    }
    return cuts;
}

void markEdges(AVPacket& packet, std::int64_t skip, std::int64_t drop)
{
    if (skip <= 0 && drop <= 0)
        return;
    std::size_t size = 0;
    std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!side || size < 10) {
        side = av_packet_new_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (!side)
            throw MediaError(FailureReason::noMemory);
        std::fill_n(side, 10, 0);
    }
    if (skip > 0)
        AV_WL32(side, static_cast<std::uint32_t>(std::min<std::int64_t>(skip, UINT32_MAX)));
    const std::int64_t stated = AV_RL32(side + 4);
    AV_WL32(side + 4, static_cast<std::uint32_t>(std::min<std::int64_t>(std::max(stated, drop), UINT32_MAX)));
}

} // namespace media::detail
