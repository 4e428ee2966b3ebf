#pragma once

#include "FFmpegOwners.h"
#include "platform/media/SampleBuffer.h"

#include <cstddef>
#include <cstdint>

namespace media {

// What a SampleBuffer refers to. The samples are always one interleaved plane:
// either a demuxed packet of plain PCM as the track stores it, or a decoded
// frame as 32-bit float interleaved (the decoder's own frame, or the frame
// converted into a pooled buffer). The owner keeps the memory alive for as
// long as any copy of the SampleBuffer exists.
struct SampleBuffer::Impl {
    StreamDescription description; // layout of data
    std::int64_t frames = 0;
    double presentationTime = 0;   // seconds
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;          // bytes at data
    detail::PacketPtr packet;      // set when data points into a packet
    detail::FramePtr frame;        // set when data points into a frame
    detail::BufferRefPtr buffer;   // set when data points into a converted buffer
};

} // namespace media
