#include "EncodedAudioOutput.h"

#include "ErrorText.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace media::detail {

namespace {

using R = MediaError::Reason;

// PCM encoders take any frame size; this keeps each packet, and so each write
// to the file, a reasonable size.
constexpr int pcmChunkFrames = 4096;

MediaError unsupported(int averror = 0)
{
    return MediaError(R::unsupportedFormat, averror ? averrorText(averror) : std::string());
}

MediaError outOfMemory() { return MediaError(R::noMemory); }

// An encoder that lists its layouts (AAC) may insist on one of them; otherwise
// the default order for the count is what WAV's channel mask should describe.
void chooseLayout(const AVCodec& codec, int channels, AVChannelLayout& layout)
{
    if (codec.ch_layouts) {
        for (const AVChannelLayout* l = codec.ch_layouts; l->nb_channels; ++l) {
            if (l->nb_channels == channels && av_channel_layout_copy(&layout, l) >= 0)
                return;
        }
    }
    av_channel_layout_default(&layout, channels);
}

bool supportsRate(const AVCodec& codec, int rate)
{
    if (!codec.supported_samplerates)
        return true;
    for (const int* r = codec.supported_samplerates; *r; ++r) {
        if (*r == rate)
            return true;
    }
    return false;
}

template <typename Sample>
void clipToFullScale(Sample* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::isnan(samples[i]) ? Sample(0) : std::clamp(samples[i], Sample(-1), Sample(1));
}

// A damaged float PCM track can hold NaN, infinities or values near 1e38; the
// AAC encoder then searches for scale factors for minutes on every frame. Float
// samples are clipped to full scale here, as an integer format would clip them.
void clipToFullScale(AVFrame& frame, int frames)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL)
        return;
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame.ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(planar ? 1 : channels);
    for (int p = 0; p < planes; ++p) {
        if (packed == AV_SAMPLE_FMT_FLT)
            clipToFullScale(reinterpret_cast<float*>(frame.extended_data[p]), count);
        else
            clipToFullScale(reinterpret_cast<double*>(frame.extended_data[p]), count);
    }
}

} // namespace

EncodedAudioOutput::EncodedAudioOutput(int descriptor, const OutputSettings& settings)
{
    const AVCodec* codec = avcodec_find_encoder(settings.codec);
    const AVOutputFormat* format = av_guess_format(settings.muxer, nullptr, nullptr);
    if (!codec || !format || !codec->sample_fmts || settings.channels <= 0 || settings.sampleRate <= 0
        || !supportsRate(*codec, settings.sampleRate))
        throw unsupported();

    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_)
        throw outOfMemory();
    // The first format an encoder lists is its native one: s32 for pcm_s24*,
    // which keeps the top 24 bits, and fltp for aac.
    encoder_->sample_fmt = codec->sample_fmts[0];
    encoder_->sample_rate = settings.sampleRate;
    encoder_->time_base = AVRational{1, settings.sampleRate};
    chooseLayout(*codec, settings.channels, encoder_->ch_layout);
    if (settings.bitRate > 0)
        encoder_->bit_rate = settings.bitRate;
    if (format->flags & AVFMT_GLOBALHEADER)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int ret = avcodec_open2(encoder_.get(), codec, nullptr); ret < 0)
        throw unsupported(ret);
    chunk_ = encoder_->frame_size > 0 ? encoder_->frame_size : pcmChunkFrames;

    AVFormatContext* raw = nullptr;
    if (int ret = avformat_alloc_output_context2(&raw, format, nullptr, nullptr); ret < 0 || !raw)
        throw ret == AVERROR(ENOMEM) ? outOfMemory() : unsupported(ret);
    muxer_.reset(raw);
    // The MPEG-4 muxer states the edit list's length in movie time, 1/1000 s by
    // default, which rounds the end trim by up to 44 samples at 44.1 kHz;
    // counting movie time in samples keeps the played length exact.
    if (muxer_->priv_data && av_opt_find(muxer_->priv_data, "movie_timescale", nullptr, 0, 0)) {
        if (int ret = av_opt_set_int(muxer_->priv_data, "movie_timescale", settings.sampleRate, 0); ret < 0)
            throw unsupported(ret);
    }
    stream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (!stream_)
        throw outOfMemory();
    if (int ret = avcodec_parameters_from_context(stream_->codecpar, encoder_.get()); ret < 0)
        throw ret == AVERROR(ENOMEM) ? outOfMemory() : unsupported(ret);
    stream_->time_base = encoder_->time_base;

    fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, chunk_));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!fifo_ || !frame_ || !packet_)
        throw outOfMemory();
    frame_->format = encoder_->sample_fmt;
    frame_->sample_rate = encoder_->sample_rate;
    frame_->nb_samples = chunk_;
    if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0
        || av_frame_get_buffer(frame_.get(), 0) < 0)
        throw outOfMemory();

    // Only now is anything written.
    sink_ = std::make_unique<FileSink>(descriptor);
    muxer_->pb = sink_->avio();
    if (int ret = avformat_write_header(muxer_.get(), nullptr); ret < 0) {
        // A header the muxer refuses is a format problem; one it can't write is an I/O problem.
        if (sink_->lastErrno() != 0 || sink_->avio()->error < 0)
            fail(ret);
        throw unsupported(ret);
    }
}

// The muxer's teardown in avformat_free_context writes nothing, so an abandoned
// file keeps only what had been written.
EncodedAudioOutput::~EncodedAudioOutput() = default;

void EncodedAudioOutput::fail(int averror)
{
    try {
        sink_->fail(averror);
    } catch (const MediaError& e) {
        failure_ = e;
        throw;
    }
}

void EncodedAudioOutput::checkUsable() const
{
    // Later calls repeat the first failure, so a full disk found while writing
    // is still what close() reports.
    if (failure_)
        throw *failure_;
    if (finished_)
        throw MediaError(R::writeFailed, "the file is already closed");
}

void EncodedAudioOutput::write(const std::uint8_t* const* planes, int frames)
{
    checkUsable();
    if (frames <= 0)
        return;
    // av_audio_fifo_write only reads the planes; its signature predates const.
    const int written = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(const_cast<std::uint8_t**>(planes)),
                                            frames);
    if (written < 0)
        fail(written);
    if (written != frames)
        fail(AVERROR(ENOMEM));
    encodeQueued(chunk_);
}

void EncodedAudioOutput::encodeQueued(int minimum)
{
    while (av_audio_fifo_size(fifo_.get()) >= std::max(minimum, 1)) {
        const int frames = std::min(chunk_, av_audio_fifo_size(fifo_.get()));
        // The encoder may still hold a reference to the previous frame's buffer;
        // a replacement must be sized for a whole chunk, not for this one.
        frame_->nb_samples = chunk_;
        if (int ret = av_frame_make_writable(frame_.get()); ret < 0)
            fail(ret);
        frame_->nb_samples = frames;
        const int read = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->extended_data), frames);
        if (read != frames)
            fail(read < 0 ? read : AVERROR_BUG);
        clipToFullScale(*frame_, frames);
        frame_->pts = nextPts_;
        nextPts_ += frames;
        send(frame_.get());
    }
}

void EncodedAudioOutput::send(const AVFrame* frame)
{
    if (int ret = avcodec_send_frame(encoder_.get(), frame); ret < 0)
        fail(ret);
    drainPackets();
}

void EncodedAudioOutput::drainPackets()
{
    for (;;) {
        const int ret = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            fail(ret);
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // Takes the packet's reference whether it succeeds or not.
        if (int written = av_interleaved_write_frame(muxer_.get(), packet_.get()); written < 0)
            fail(written);
    }
}

void EncodedAudioOutput::finish()
{
    checkUsable();
    encodeQueued(1);
    send(nullptr);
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
