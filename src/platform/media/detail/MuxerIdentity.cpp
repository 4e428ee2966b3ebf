/*
 * Puts a file's tags, chapters and cover picture into an FFmpeg output context. Mp4Muxer adds the
 * tags, chapters and cover stream before it writes the header, then sends the packet from
 * coverPacket on that stream. Failed allocations throw MediaError.
 */
#include "MuxerIdentity.h"

#include "platform/media/MediaError.h"

#include <cmath>
#include <cstring>

namespace media::detail {

// An empty value leaves the dictionary as it was, so an entry already under key stays.
void setTag(AVDictionary** dict, const char* key, const std::string& value)
{
    if (!value.empty() && av_dict_set(dict, key, value.c_str(), 0) < 0)
        throw MediaError(FailureReason::noMemory);
}

void addChapters(AVFormatContext& ctx, const std::vector<Chapter>& chapters)
{
    // Starts from the context's own count, so new chapters go after those already there.
    int count = static_cast<int>(ctx.nb_chapters);
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            throw MediaError(FailureReason::noMemory);
        chapter->id = static_cast<std::int64_t>(i + 1);
        chapter->time_base = AVRational{1, 1000};
        // Seconds become milliseconds, rounded to the nearest: 2.0006 gives 2001.
        chapter->start = std::llround(chapters[i].start * 1000);
        chapter->end = std::llround(chapters[i].end * 1000);
        if (av_dynarray_add_nofree(&ctx.chapters, &count, chapter) < 0) {
            // The array didn't take the chapter, so it is still ours to free.
            av_free(chapter);
            throw MediaError(FailureReason::noMemory);
        }
        // Counted before its title is set, so if setTag throws, the context already owns the
        // chapter and frees it.
        ctx.nb_chapters = static_cast<unsigned>(count);
        setTag(&chapter->metadata, "title", chapters[i].title);
    }
}

AVStream* addCoverStream(AVFormatContext& ctx, const MediaIdentity& identity)
{
    // Null tells the caller that there is no cover packet to write.
    if (!identity.cover || identity.cover->bytes.empty())
        return nullptr;
    AVStream* cover = avformat_new_stream(&ctx, nullptr);
    if (!cover)
        throw MediaError(FailureReason::noMemory);
    cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    cover->codecpar->codec_id = identity.cover->format == CoverArt::Format::png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
    cover->codecpar->width = identity.cover->width;
    cover->codecpar->height = identity.cover->height;
    cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
    cover->time_base = AVRational{1, 90000};
    return cover;
}

PacketPtr coverPacket(const CoverArt& cover, const AVStream& stream)
{
    PacketPtr picture(av_packet_alloc());
    // The packet gets its own buffer and a copy of the picture, so it doesn't depend on how long
    // cover lives.
    if (!picture || av_new_packet(picture.get(), static_cast<int>(cover.bytes.size())) < 0)
        throw MediaError(FailureReason::noMemory);
    std::memcpy(picture->data, cover.bytes.data(), cover.bytes.size());
    picture->stream_index = stream.index;
    picture->flags |= AV_PKT_FLAG_KEY;
    picture->pts = picture->dts = 0;
    return picture;
}

} // namespace media::detail
