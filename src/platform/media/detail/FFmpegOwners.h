#pragma once

// Owners for FFmpeg objects. One deleter template covers both shapes of FFmpeg's
// free functions: those that take T** (and null the pointer) and those that take T*.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <type_traits>

namespace media::detail {

template <auto Free>
struct AvDeleter {
    template <typename T>
    void operator()(T* p) const
    {
        if constexpr (std::is_invocable_v<decltype(Free), T**>)
            Free(&p);
        else
            Free(p);
    }
};

inline void closeInput(AVFormatContext** ctx) { avformat_close_input(ctx); }

using FormatInputPtr = std::unique_ptr<AVFormatContext, AvDeleter<closeInput>>;
using FormatOutputPtr = std::unique_ptr<AVFormatContext, AvDeleter<avformat_free_context>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvDeleter<avcodec_free_context>>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, AvDeleter<avcodec_parameters_free>>;
using FramePtr = std::unique_ptr<AVFrame, AvDeleter<av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter<av_packet_free>>;
using SwrPtr = std::unique_ptr<SwrContext, AvDeleter<swr_free>>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AvDeleter<av_audio_fifo_free>>;
using AvioPtr = std::unique_ptr<AVIOContext, AvDeleter<avio_context_free>>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, AvDeleter<av_buffer_unref>>;
// Buffers already handed out keep a pool alive until they all come back.
using BufferPoolPtr = std::unique_ptr<AVBufferPool, AvDeleter<av_buffer_pool_uninit>>;

} // namespace media::detail
