/*
 * Feeds audio of any length to an FFmpeg encoder in blocks of the size it wants. The constructor
 * opens the encoder and allocates the queue, the frame and the packet that later calls reuse.
 * write puts samples into the queue, encodeQueued takes blocks out and stamps them, and send
 * passes each to the encoder and its packets to the sink. finish empties the queue and drains the
 * encoder, so it comes after the last write. Failures of FFmpeg calls surface as MediaError.
 */
#include "FrameEncoder.h"

#include "ErrorText.h"
#include "LayoutRules.h"
#include "platform/media/MediaError.h"

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
}

namespace media::detail {

namespace {

using R = FailureReason;

// The block size for an encoder that takes frames of any length.
constexpr int anyLengthBlock = 4096;

[[noreturn]] void fail(int averror)
{
    throw MediaError(averror == AVERROR(ENOMEM) ? R::noMemory : R::encodingFailed, averrorText(averror));
}

bool supportsRate(const AVCodec& codec, int rate)
{
    // A null list means that the codec names no rates, so any is let through here and
    // avcodec_open2 has the last word. A list that exists ends with 0.
    if (!codec.supported_samplerates)
        return true;
    for (const int* r = codec.supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

} // namespace

FrameEncoder::FrameEncoder(const EncoderSettings& settings)
    : spec_{settings.sampleFormat, settings.sampleRate, settings.layout}
{
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.name);
    const int sampleRate = settings.sampleRate;
    if (!codec || sampleRate <= 0 || !supportsRate(*codec, sampleRate) || settings.layout.channels() < 1
        || settings.bitRate < 0)
        throw MediaError(R::unsupportedFormat, std::string(settings.name) + " at these settings");
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_)
        throw MediaError(R::noMemory);
    encoder_->sample_fmt = settings.sampleFormat;
    encoder_->sample_rate = sampleRate;
    // One tick is one sample, so timestamps can be plain sample counts.
    encoder_->time_base = AVRational{1, sampleRate};
    toAvLayout(spec_.layout, encoder_->ch_layout);
    if (settings.bitRate > 0)
        encoder_->bit_rate = settings.bitRate;
    if (settings.bitsPerRawSample > 0)
        encoder_->bits_per_raw_sample = settings.bitsPerRawSample;
    if (settings.globalHeader)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Otherwise encoders write the library's name into the stream (AAC's fill
    // element, FLAC's and Opus's vendor fields).
    encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : settings.options)
        if (av_dict_set(&options, key.c_str(), value.c_str(), 0) < 0) {
            // Freed by hand before the throw, since nothing owns the dictionary.
            av_dict_free(&options);
            throw MediaError(R::noMemory);
        }
    const int opened = avcodec_open2(encoder_.get(), codec, &options);
    // avcodec_open2 leaves the entries it didn't use in the dictionary, so it has to be freed
    // whether or not opening worked.
    av_dict_free(&options);
    if (opened < 0)
        throw MediaError(opened == AVERROR(ENOMEM) ? R::noMemory : R::unsupportedFormat, averrorText(opened));

    // Known only once the encoder is open; 0 there means that it sets no block size.
    chunk_ = encoder_->frame_size > 0 ? encoder_->frame_size : anyLengthBlock;
    fifo_.reset(av_audio_fifo_alloc(settings.sampleFormat, settings.layout.channels(), chunk_));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!fifo_ || !frame_ || !packet_)
        throw MediaError(R::noMemory);
    if (settings.leadingSilence > 0) {
        const int channels = settings.layout.channels();
        const bool planar = av_sample_fmt_is_planar(settings.sampleFormat) != 0;
        // A planar format needs one buffer per channel, a packed one a single buffer for all. For
        // 1000 frames of 16-bit stereo that is two of 2000 bytes or one of 4000.
        const auto planeBytes = static_cast<std::size_t>(av_samples_get_buffer_size(
            nullptr, planar ? 1 : channels, settings.leadingSilence, settings.sampleFormat, 1));
        std::vector<std::vector<std::uint8_t>> silence(static_cast<std::size_t>(planar ? channels : 1),
                                                       std::vector<std::uint8_t>(planeBytes));
        std::vector<std::uint8_t*> planes;
        for (auto& plane : silence)
            planes.push_back(plane.data());
        av_samples_set_silence(planes.data(), 0, settings.leadingSilence, channels, settings.sampleFormat);
        if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes.data()), settings.leadingSilence)
            != settings.leadingSilence)
            throw MediaError(R::noMemory);
        // With 1024 frames of silence the first block is stamped -1024, and the caller's first
        // sample lands exactly on 0.
        nextPts_ = -settings.leadingSilence;
    }
    frame_->format = settings.sampleFormat;
    frame_->sample_rate = sampleRate;
    // Format, layout and length must be set before av_frame_get_buffer, which sizes the buffer
    // from them; a whole chunk is the most a block ever holds.
    frame_->nb_samples = chunk_;
    if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0
        || av_frame_get_buffer(frame_.get(), 0) < 0)
        throw MediaError(R::noMemory);
}

void FrameEncoder::write(const std::uint8_t* const* planes, int frames, const PacketSink& sink)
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
    // Only whole blocks leave here; the rest waits for the next write or finish. With blocks of
    // 4096 and an empty queue, 10000 frames give two blocks and leave 1808.
    encodeQueued(chunk_, sink);
}

void FrameEncoder::encodeQueued(int minimum, const PacketSink& sink)
{
    // The floor of 1 ends the loop on an empty queue, where a block of no samples would otherwise
    // be sent. With a minimum of 1 the last block may be shorter than chunk_.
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
        frame_->pts = nextPts_;
        // Advances by the samples actually sent, so a short block keeps the count exact.
        nextPts_ += frames;
        send(frame_.get(), sink);
    }
}

void FrameEncoder::send(const AVFrame* frame, const PacketSink& sink)
{
    if (int ret = avcodec_send_frame(encoder_.get(), frame); ret < 0)
        fail(ret);
    // One frame may yield no packet or several. Taking them all before returning leaves the
    // encoder ready to accept the next frame.
    for (;;) {
        const int ret = avcodec_receive_packet(encoder_.get(), packet_.get());
        // EAGAIN means that the encoder wants more input, EOF that it is drained after the null
        // frame.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            fail(ret);
        sink(*packet_);
        // The sink has the packet only for the length of its call; one that needs the data longer
        // must take its own reference or move it out.
        av_packet_unref(packet_.get());
    }
}

void FrameEncoder::finish(const PacketSink& sink)
{
    // The remainder goes in before the null frame, after which the encoder accepts no more
    // samples.
    encodeQueued(1, sink);
    send(nullptr, sink);
}

} // namespace media::detail
