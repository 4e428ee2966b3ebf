#include "TrackEncoder.h"

#include "FfmpegCheck.h"

#include <utility>

namespace fixture {

TrackEncoder::TrackEncoder(std::string label)
    : label_(std::move(label))
    , packet_(checkAllocated(av_packet_alloc(), label_ + ": allocating packet"))
{
}

void TrackEncoder::open(CodecContextPtr context, AVFormatContext& output)
{
    context_ = std::move(context);
    // MP4 and QuickTime keep codec setup in the sample description, not in-band.
    if (output.oformat->flags & AVFMT_GLOBALHEADER)
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(context_.get(), context_->codec, nullptr), label_ + ": opening encoder");

    stream_ = checkAllocated(avformat_new_stream(&output, nullptr), label_ + ": adding stream");
    check(avcodec_parameters_from_context(stream_->codecpar, context_.get()),
          label_ + ": copying encoder parameters");
    stream_->time_base = context_->time_base;
}

double TrackEncoder::nextTime() const
{
    return static_cast<double>(nextPts()) * av_q2d(context_->time_base);
}

void TrackEncoder::writeNext(AVFormatContext& output)
{
    AVFrame* frame = nextFrame();
    check(avcodec_send_frame(context_.get(), frame),
          label_ + (frame ? ": encoding frame" : ": flushing encoder"));
    writeReadyPackets(output);
    if (!frame)
        finished_ = true;
}

void TrackEncoder::writeReadyPackets(AVFormatContext& output)
{
    for (;;) {
        const int received = avcodec_receive_packet(context_.get(), packet_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        check(received, label_ + ": receiving encoded packet");
        // The muxer may have chosen its own time base while writing the header.
        av_packet_rescale_ts(packet_.get(), context_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // Takes the packet's reference, leaving packet_ blank for reuse.
        check(av_interleaved_write_frame(&output, packet_.get()), label_ + ": writing packet");
    }
}

} // namespace fixture
