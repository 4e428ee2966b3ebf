#pragma once

#include "FFmpegOwners.h"
#include "platform/media/PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// av_freep rather than av_free: the deleter hands a T**, and av_free would
// silently accept that as its void* and free the wrong address.
using AlignedBytes = std::unique_ptr<std::uint8_t, detail::AvDeleter<av_freep>>;

// Memory comes from av_malloc so that FFmpeg's SIMD paths (swresample, the
// encoders) can read and write the planes directly at their preferred alignment.
struct PcmBuffer::Impl {
    AudioFormat format;
    std::uint32_t capacity = 0;
    std::uint32_t length = 0;
    std::vector<AlignedBytes> planes;
};

} // namespace media
