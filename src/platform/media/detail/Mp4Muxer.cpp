#include "Mp4Muxer.h"

#include "ErrorText.h"
#include "platform/media/MediaError.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace media::detail {

namespace {

using R = FailureReason;

MediaError setupError(int averror)
{
    return MediaError(averror == AVERROR(ENOMEM) ? R::noMemory : R::unsupportedFormat, averrorText(averror));
}

} // namespace

Mp4Muxer::Mp4Muxer(int descriptor, const AVCodecContext& encoder, const MediaIdentity& identity)
    : encoderTimeBase_(encoder.time_base)
{
    struct Parameters {
        AVCodecParameters* p = avcodec_parameters_alloc();
        ~Parameters() { avcodec_parameters_free(&p); }
    } parameters;
    if (!parameters.p)
        throw MediaError(R::noMemory);
    if (int ret = avcodec_parameters_from_context(parameters.p, &encoder); ret < 0)
        throw setupError(ret);
    open(descriptor, *parameters.p, encoder.sample_rate, identity);
}

Mp4Muxer::Mp4Muxer(int descriptor, const AVCodecParameters& audio, AVRational timeBase, const MediaIdentity& identity)
    : encoderTimeBase_(timeBase)
{
    open(descriptor, audio, audio.sample_rate, identity);
}

namespace {

void setTag(AVDictionary** dict, const char* key, const std::string& value)
{
    if (!value.empty() && av_dict_set(dict, key, value.c_str(), 0) < 0)
        throw MediaError(FailureReason::noMemory);
}

// The chapters as the muxer's context holds them; it frees them with itself.
void addChapters(AVFormatContext& ctx, const std::vector<Chapter>& chapters)
{
    int count = static_cast<int>(ctx.nb_chapters);
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            throw MediaError(FailureReason::noMemory);
        chapter->id = static_cast<std::int64_t>(i + 1);
        chapter->time_base = AVRational{1, 1000};
        chapter->start = std::llround(chapters[i].start * 1000);
        chapter->end = std::llround(chapters[i].end * 1000);
        if (av_dynarray_add_nofree(&ctx.chapters, &count, chapter) < 0) {
            av_free(chapter);
            throw MediaError(FailureReason::noMemory);
        }
        ctx.nb_chapters = static_cast<unsigned>(count);
        setTag(&chapter->metadata, "title", chapters[i].title);
    }
}

} // namespace

void Mp4Muxer::open(int descriptor, const AVCodecParameters& audio, int sampleRate, const MediaIdentity& identity)
{
    const AVOutputFormat* format = av_guess_format("ipod", nullptr, nullptr);
    if (!format)
        throw MediaError(R::unsupportedFormat, "no ipod muxer");
    AVFormatContext* raw = nullptr;
    if (int ret = avformat_alloc_output_context2(&raw, format, nullptr, nullptr); ret < 0 || !raw)
        throw setupError(ret < 0 ? ret : AVERROR(ENOMEM));
    muxer_.reset(raw);
    // Only for the muxer's checks (the iPod muxer warns unless the name ends in
    // .m4a); with pb set, the muxer opens nothing by this name.
    muxer_->url = av_strdup("audio.m4a");
    if (!muxer_->url)
        throw MediaError(R::noMemory);
    // The MPEG-4 muxer states the edit list's length in movie time, 1/1000 s by
    // default, which rounds the end trim by up to 44 samples at 44.1 kHz;
    // counting movie time in samples keeps the played length exact.
    if (muxer_->priv_data && av_opt_find(muxer_->priv_data, "movie_timescale", nullptr, 0, 0) && sampleRate > 0) {
        if (int ret = av_opt_set_int(muxer_->priv_data, "movie_timescale", sampleRate, 0); ret < 0)
            throw setupError(ret);
    }
    stream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (!stream_)
        throw MediaError(R::noMemory);
    if (int ret = avcodec_parameters_copy(stream_->codecpar, &audio); ret < 0)
        throw setupError(ret);
    stream_->codecpar->codec_tag = 0;
    stream_->time_base = encoderTimeBase_;
    setTag(&stream_->metadata, "language", identity.language);

    const MediaTags& t = identity.tags;
    setTag(&muxer_->metadata, "title", t.title);
    setTag(&muxer_->metadata, "artist", t.artist);
    setTag(&muxer_->metadata, "album", t.album);
    setTag(&muxer_->metadata, "album_artist", t.albumArtist);
    setTag(&muxer_->metadata, "composer", t.composer);
    setTag(&muxer_->metadata, "date", t.date);
    setTag(&muxer_->metadata, "comment", t.comment);
    setTag(&muxer_->metadata, "genre", t.genre);
    setTag(&muxer_->metadata, "copyright", t.copyright);
    // The movie header's time comes from this tag as the header is written.
    setTag(&muxer_->metadata, "creation_time", t.creationTime);
    addChapters(*muxer_, identity.chapters);

    AVStream* cover = nullptr;
    if (identity.cover && !identity.cover->bytes.empty()) {
        cover = avformat_new_stream(muxer_.get(), nullptr);
        if (!cover)
            throw MediaError(R::noMemory);
        cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        cover->codecpar->codec_id =
            identity.cover->format == CoverArt::Format::png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
        cover->codecpar->width = identity.cover->width;
        cover->codecpar->height = identity.cover->height;
        cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
        cover->time_base = AVRational{1, 90000};
    }

    sink_ = std::make_unique<FileSink>(descriptor);
    muxer_->pb = sink_->avio();
    if (int ret = avformat_write_header(muxer_.get(), nullptr); ret < 0) {
        // A header the muxer refuses is a format problem; one it can't write is an I/O problem.
        if (sink_->lastErrno() != 0 || sink_->avio()->error < 0)
            fail(ret);
        throw setupError(ret);
    }
    // The MPEG-4 muxer names itself as the encoding tool unless given one; the
    // tags go out with the index at the end, so this is in time. The header
    // also put the library's name under "encoder", which no atom of ours needs.
    av_dict_set(&muxer_->metadata, "encoder", nullptr, 0);
    setTag(&muxer_->metadata, "encoding_tool", identity.encoder.empty() ? std::string("TovoExtract") : identity.encoder);
    if (cover) {
        PacketPtr picture(av_packet_alloc());
        if (!picture || av_new_packet(picture.get(), static_cast<int>(identity.cover->bytes.size())) < 0)
            throw MediaError(R::noMemory);
        std::memcpy(picture->data, identity.cover->bytes.data(), identity.cover->bytes.size());
        picture->stream_index = cover->index;
        picture->flags |= AV_PKT_FLAG_KEY;
        picture->pts = picture->dts = 0;
        if (int ret = av_write_frame(muxer_.get(), picture.get()); ret < 0)
            fail(ret);
    }
}

// The muxer's teardown in avformat_free_context writes nothing, so an
// abandoned file keeps only what had been written.
Mp4Muxer::~Mp4Muxer() = default;

void Mp4Muxer::fail(int averror)
{
    try {
        sink_->fail(averror);
    } catch (const MediaError& e) {
        failure_ = e;
        throw;
    }
}

void Mp4Muxer::checkUsable() const
{
    // Later calls repeat the first failure, so a full disk found while writing
    // is still what finishing reports.
    if (failure_)
        throw *failure_;
    if (finished_)
        throw MediaError(R::writeFailed, "the file is already complete");
}

void Mp4Muxer::write(AVPacket& packet)
{
    checkUsable();
    av_packet_rescale_ts(&packet, encoderTimeBase_, stream_->time_base);
    packet.stream_index = stream_->index;
    // Takes the packet's reference whether it succeeds or not.
    if (int written = av_interleaved_write_frame(muxer_.get(), &packet); written < 0)
        fail(written);
}

void Mp4Muxer::finish()
{
    checkUsable();
    if (int ret = av_interleaved_write_frame(muxer_.get(), nullptr); ret < 0)
        fail(ret);
    if (int ret = av_write_trailer(muxer_.get()); ret < 0)
        fail(ret);
    finished_ = true;
    try {
        sink_->close();
    } catch (const MediaError& e) {
        failure_ = e;
        throw;
    }
}

} // namespace media::detail
