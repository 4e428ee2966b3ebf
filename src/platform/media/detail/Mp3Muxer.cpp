#include "Mp3Muxer.h"

#include "ErrorText.h"
#include "MuxerIdentity.h"
#include "PcmFileWriter.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace media::detail {

namespace {

using R = FailureReason;

MediaError setupError(int averror)
{
    return MediaError(averror == AVERROR(ENOMEM) ? R::noMemory : R::unsupportedFormat, averrorText(averror));
}

} // namespace

Mp3Muxer::Mp3Muxer(int descriptor, const AVCodecParameters& audio, AVRational timeBase, const MediaIdentity& identity)
    : timeBase_(timeBase)
{
    const AVOutputFormat* format = av_guess_format("mp3", nullptr, nullptr);
    if (!format)
        throw MediaError(R::unsupportedFormat, "no mp3 muxer");
    AVFormatContext* raw = nullptr;
    if (int ret = avformat_alloc_output_context2(&raw, format, nullptr, nullptr); ret < 0 || !raw)
        throw setupError(ret < 0 ? ret : AVERROR(ENOMEM));
    muxer_.reset(raw);
    // Otherwise the header names the library in a TSSE frame of its own.
    muxer_->flags |= AVFMT_FLAG_BITEXACT;
    stream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (!stream_)
        throw MediaError(R::noMemory);
    if (int ret = avcodec_parameters_copy(stream_->codecpar, &audio); ret < 0)
        throw setupError(ret);
    stream_->codecpar->codec_tag = 0;
    stream_->time_base = timeBase_;
    // The Info frame's encoder field: the muxer writes "Lavf" unless told, and
    // decoders read the delay and padding only behind a name they know.
    setTag(&stream_->metadata, "encoder", "LAME3.100");

    for (const TextTag& tag : textTags(identity))
        if (tag.key != "encoder")
            setTag(&muxer_->metadata, tag.key.c_str(), tag.value);
    // Our own name as ID3's frame, since "encoder" is the library's to remove.
    setTag(&muxer_->metadata, "TSSE", identity.encoder.empty() ? std::string("TovoExtract") : identity.encoder);
    setTag(&muxer_->metadata, "language", identity.language);
    addChapters(*muxer_, identity.chapters);
    AVStream* cover = addCoverStream(*muxer_, identity);

    sink_ = std::make_unique<FileSink>(descriptor);
    muxer_->pb = sink_->avio();
    if (int ret = avformat_write_header(muxer_.get(), nullptr); ret < 0) {
        if (sink_->lastErrno() != 0 || sink_->avio()->error < 0)
            fail(ret);
        throw setupError(ret);
    }
    // The muxer holds the audio back until the picture has come.
    if (cover) {
        PacketPtr picture = coverPacket(*identity.cover, *cover);
        if (int ret = av_write_frame(muxer_.get(), picture.get()); ret < 0)
            fail(ret);
    }
}

Mp3Muxer::~Mp3Muxer() = default;

void Mp3Muxer::fail(int averror)
{
    state_.guard([&] { sink_->fail(averror); });
    // FileSink::fail always throws; this is for the compiler.
    throw MediaError(R::writeFailed);
}

void Mp3Muxer::checkUsable() const { state_.check(); }

void Mp3Muxer::write(AVPacket& packet)
{
    checkUsable();
    if (packet.size <= 0) {
        av_packet_unref(&packet);
        return;
    }
    if (!held_) {
        held_.reset(av_packet_alloc());
        if (!held_)
            throw MediaError(R::noMemory);
        // The muxer takes the delay for the Info frame from the first packet's
        // skip-samples, which the encoder states but packets that waited in a
        // spill no longer carry: the stream's initial padding says the same.
        std::size_t size = 0;
        const int delay = stream_->codecpar->initial_padding;
        if (delay > 0 && !av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size)) {
            std::uint8_t* skip = av_packet_new_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
            if (!skip)
                throw MediaError(R::noMemory);
            AV_WL32(skip, static_cast<std::uint32_t>(delay));
            AV_WL32(skip + 4, 0);
            skip[8] = skip[9] = 0;
        }
    } else if (held_->size > 0) {
        send(*held_);
    }
    av_packet_move_ref(held_.get(), &packet);
}

void Mp3Muxer::send(AVPacket& packet)
{
    av_packet_rescale_ts(&packet, timeBase_, stream_->time_base);
    packet.stream_index = stream_->index;
    if (int written = av_interleaved_write_frame(muxer_.get(), &packet); written < 0)
        fail(written);
}

void Mp3Muxer::finish()
{
    checkUsable();
    if (held_ && held_->size > 0) {
        // The muxer takes the padding for the Info frame from the last packet's
        // skip-samples: the encoder states it, a copied track only by the
        // packet's shorter duration.
        const AVCodecParameters& par = *stream_->codecpar;
        // MPEG-1 layer III frames hold 1152 samples, the lower rates' 576.
        const std::int64_t frame = par.frame_size > 0 ? par.frame_size : par.sample_rate >= 32000 ? 1152 : 576;
        const std::int64_t duration = av_rescale_q(held_->duration, timeBase_, AVRational{1, stream_->codecpar->sample_rate});
        std::size_t size = 0;
        if (!av_packet_get_side_data(held_.get(), AV_PKT_DATA_SKIP_SAMPLES, &size) && frame > 0 && duration > 0
            && duration < frame) {
            std::uint8_t* skip = av_packet_new_side_data(held_.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
            if (!skip)
                throw MediaError(R::noMemory);
            AV_WL32(skip, 0);
            AV_WL32(skip + 4, static_cast<std::uint32_t>(frame - duration));
            skip[8] = skip[9] = 0;
        }
        send(*held_);
    }
    if (int ret = av_interleaved_write_frame(muxer_.get(), nullptr); ret < 0)
        fail(ret);
    if (int ret = av_write_trailer(muxer_.get()); ret < 0)
        fail(ret);
    state_.finish();
    state_.guard([&] {
        sink_->close();
    });
}

} // namespace media::detail
