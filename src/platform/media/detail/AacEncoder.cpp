#include "AacEncoder.h"

#include "ErrorText.h"
#include "LayoutRules.h"
#include "platform/media/MediaError.h"

#include <algorithm>

namespace media::detail {

namespace {

using R = FailureReason;

[[noreturn]] void fail(int averror)
{
    throw MediaError(averror == AVERROR(ENOMEM) ? R::noMemory : R::encodingFailed, averrorText(averror));
}

bool supportsRate(const AVCodec& codec, int rate)
{
    if (!codec.supported_samplerates)
        return true;
    for (const int* r = codec.supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

} // namespace

AacEncoder::AacEncoder(int sampleRate, const ChannelLayout& layout, std::int64_t bitRate, bool globalHeader)
    // The encoder knows mono and stereo by their standard positions only.
    : spec_{AV_SAMPLE_FMT_FLTP, sampleRate, ChannelLayout::standard(layout.channels())}
{
    // By name, so that another AAC encoder a build may carry is never picked instead.
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec || sampleRate <= 0 || !supportsRate(*codec, sampleRate) || layout.channels() < 1
        || layout.channels() > 2 || bitRate <= 0)
        throw MediaError(R::unsupportedFormat, "AAC at these settings");
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_)
        throw MediaError(R::noMemory);
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = sampleRate;
    encoder_->time_base = AVRational{1, sampleRate};
    toAvLayout(spec_.layout, encoder_->ch_layout);
    encoder_->bit_rate = bitRate;
    if (globalHeader)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Otherwise the first packet carries the library's name in a fill element.
    encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (int ret = avcodec_open2(encoder_.get(), codec, nullptr); ret < 0)
        throw MediaError(ret == AVERROR(ENOMEM) ? R::noMemory : R::unsupportedFormat, averrorText(ret));

    const int chunk = encoder_->frame_size;
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, layout.channels(), chunk));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!fifo_ || !frame_ || !packet_)
        throw MediaError(R::noMemory);
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = sampleRate;
    frame_->nb_samples = chunk;
    if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0
        || av_frame_get_buffer(frame_.get(), 0) < 0)
        throw MediaError(R::noMemory);
}

void AacEncoder::write(const std::uint8_t* const* planes, int frames, const PacketSink& sink)
{
    if (frames <= 0)
        return;
    // av_audio_fifo_write only reads the planes; its signature predates const.
    const int written = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(const_cast<std::uint8_t**>(planes)),
                                            frames);
    if (written < 0)
        fail(written);
    if (written != frames)
        fail(AVERROR(ENOMEM));
    encodeQueued(encoder_->frame_size, sink);
}

void AacEncoder::encodeQueued(int minimum, const PacketSink& sink)
{
    const int chunk = encoder_->frame_size;
    while (av_audio_fifo_size(fifo_.get()) >= std::max(minimum, 1)) {
        const int frames = std::min(chunk, av_audio_fifo_size(fifo_.get()));
        // The encoder may still hold a reference to the previous frame's buffer;
        // a replacement must be sized for a whole chunk, not for this one.
        frame_->nb_samples = chunk;
        if (int ret = av_frame_make_writable(frame_.get()); ret < 0)
            fail(ret);
        frame_->nb_samples = frames;
        const int read = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->extended_data), frames);
        if (read != frames)
            fail(read < 0 ? read : AVERROR_BUG);
        frame_->pts = nextPts_;
        nextPts_ += frames;
        send(frame_.get(), sink);
    }
}

void AacEncoder::send(const AVFrame* frame, const PacketSink& sink)
{
    if (int ret = avcodec_send_frame(encoder_.get(), frame); ret < 0)
        fail(ret);
    for (;;) {
        const int ret = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            fail(ret);
        sink(*packet_);
        av_packet_unref(packet_.get());
    }
}

void AacEncoder::finish(const PacketSink& sink)
{
    encodeQueued(1, sink);
    send(nullptr, sink);
}

} // namespace media::detail
