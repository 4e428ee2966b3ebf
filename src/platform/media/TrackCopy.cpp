#include "TrackCopy.h"

#include "MediaError.h"
#include "detail/Demuxer.h"
#include "detail/MediaAssetImpl.h"
#include "detail/ErrorText.h"
#include "detail/PacketWriter.h"

namespace media {

namespace {

using Container = AudioFileSettings::Container;

// Whether the stream's codec is the one the container holds.
bool holds(Container container, AVCodecID codec)
{
    switch (container) {
    case Container::m4a: return codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_ALAC;
    case Container::flac: return codec == AV_CODEC_ID_FLAC;
    case Container::mp3: return codec == AV_CODEC_ID_MP3;
    case Container::ogg: return codec == AV_CODEC_ID_OPUS;
    default: return false;
    }
}

} // namespace

void copyTrack(const MediaAsset& source, AssetTrack track, int descriptor, const AudioFileSettings& settings,
               const MediaIdentity& identity,
               const std::function<void(double seconds)>& progress, std::stop_token stop)
{
    std::shared_ptr<detail::Demuxer> lent = source.impl_->lendDemuxer();
    if (!lent)
        lent = std::make_shared<detail::Demuxer>(source.path(), stop);
    detail::Demuxer& demuxer = *lent;
    AVFormatContext* ctx = demuxer.context();
    if (track.index < 0 || static_cast<unsigned>(track.index) >= ctx->nb_streams
        || ctx->streams[track.index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        throw MediaError(FailureReason::trackUnreadable, "no such audio stream");
    AVStream* stream = ctx->streams[track.index];
    const Container container = settings.container;
    if (!holds(container, stream->codecpar->codec_id))
        throw MediaError(FailureReason::unsupportedFormat, "not the container's codec");
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        ctx->streams[i]->discard = static_cast<int>(i) == track.index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    std::unique_ptr<detail::PacketWriter> writer =
        detail::makePacketWriter(descriptor, container, *stream->codecpar, stream->time_base, identity);
    detail::PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw MediaError(FailureReason::noMemory);
    bool any = false;
    for (;;) {
        int rc = av_read_frame(ctx, packet.get());
        if (rc == AVERROR_EOF && ctx->pb && ctx->pb->error < 0 && ctx->pb->error != AVERROR_EOF)
            rc = ctx->pb->error;
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            if (stop.stop_requested())
                throw MediaError(FailureReason::cancelled);
            throw detail::readError(rc, demuxer.source().lastErrno());
        }
        if (packet->stream_index != stream->index) {
            av_packet_unref(packet.get());
            continue;
        }
        // The packets that the edit list hides (the encoder's priming) travel
        // too: the muxer writes an edit list of its own from their timestamps.
        const double seconds = packet->pts != AV_NOPTS_VALUE ? packet->pts * av_q2d(stream->time_base) : 0;
        writer->write(*packet);
        any = true;
        if (progress)
            progress(seconds);
        if (stop.stop_requested())
            throw MediaError(FailureReason::cancelled);
    }
    if (demuxer.indexReachesPastTheFile(*stream))
        throw MediaError(FailureReason::truncated);
    if (!any)
        throw MediaError(FailureReason::noSamples);
    writer->finish();
}

} // namespace media
