#include "Mp4Muxer.h"

#include "ErrorText.h"
#include "platform/media/MediaError.h"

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

Mp4Muxer::Mp4Muxer(int descriptor, const AVCodecContext& encoder) : encoderTimeBase_(encoder.time_base)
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
    if (muxer_->priv_data && av_opt_find(muxer_->priv_data, "movie_timescale", nullptr, 0, 0)) {
        if (int ret = av_opt_set_int(muxer_->priv_data, "movie_timescale", encoder.sample_rate, 0); ret < 0)
            throw setupError(ret);
    }
    stream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (!stream_)
        throw MediaError(R::noMemory);
    if (int ret = avcodec_parameters_from_context(stream_->codecpar, &encoder); ret < 0)
        throw setupError(ret);
    stream_->time_base = encoder.time_base;

    sink_ = std::make_unique<FileSink>(descriptor);
    muxer_->pb = sink_->avio();
    if (int ret = avformat_write_header(muxer_.get(), nullptr); ret < 0) {
        // A header the muxer refuses is a format problem; one it can't write is an I/O problem.
        if (sink_->lastErrno() != 0 || sink_->avio()->error < 0)
            fail(ret);
        throw setupError(ret);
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
