#include "VideoTrackEncoder.h"

#include "FfmpegCheck.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace fixture {

VideoTrackEncoder::VideoTrackEncoder(double seconds, int bFrames, AVFormatContext& output)
    : TrackEncoder("video track")
    // The small epsilon keeps 1.0 s at 10 frames rather than 11 after rounding error.
    , totalFrames_(static_cast<std::int64_t>(std::ceil(seconds * framesPerSecond - 1e-9)))
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        throw std::runtime_error("no FFmpeg MPEG-4 video encoder");
    CodecContextPtr context(checkAllocated(avcodec_alloc_context3(codec), label() + ": allocating encoder"));
    context->width = size;
    context->height = size;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, framesPerSecond};
    context->framerate = AVRational{framesPerSecond, 1};
    context->gop_size = framesPerSecond;
    context->max_b_frames = bFrames;
    context->bit_rate = 100000;
    open(std::move(context), output);

    frame_.reset(checkAllocated(av_frame_alloc(), label() + ": allocating frame"));
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = size;
    frame_->height = size;
    check(av_frame_get_buffer(frame_.get(), 0), label() + ": allocating picture");
}

AVFrame* VideoTrackEncoder::nextFrame()
{
    if (produced_ >= totalFrames_)
        return nullptr;
    check(av_frame_make_writable(frame_.get()), label() + ": making frame writable");
    // A changing grey level gives the encoder real motion to code.
    const int luma = static_cast<int>(16 + (produced_ * 23) % 220);
    for (int row = 0; row < size; ++row)
        std::memset(frame_->data[0] + row * frame_->linesize[0], luma, size);
    for (int plane = 1; plane < 3; ++plane)
        for (int row = 0; row < size / 2; ++row)
            std::memset(frame_->data[plane] + row * frame_->linesize[plane], 128, size / 2);
    frame_->pts = produced_++;
    return frame_.get();
}

} // namespace fixture
