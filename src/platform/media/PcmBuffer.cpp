/*
 * Allocates and hands out the sample memory of a PcmBuffer. make checks the format, sizes one
 * plane and allocates as many as the layout needs; the accessors then work on the Impl it filled.
 * A moved-from buffer has no Impl, so it may only be assigned to or destroyed.
 */
#include "PcmBuffer.h"

#include "detail/PcmBufferImpl.h"

#include <algorithm>

namespace media {

std::optional<PcmBuffer> PcmBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity)
{
    // Also keeps the division below from dividing by zero and a negative size from turning into a
    // huge unsigned one.
    if (frameCapacity == 0 || format.bytesPerFrame() <= 0 || format.channels() <= 0)
        return std::nullopt;
    // Dividing back shows whether the product wrapped. 1024 frames of 4 bytes need 4096 bytes in
    // each plane.
    std::size_t planeBytes = static_cast<std::size_t>(frameCapacity) * static_cast<std::size_t>(format.bytesPerFrame());
    if (planeBytes / frameCapacity != static_cast<std::size_t>(format.bytesPerFrame()))
        return std::nullopt;
    int planeCount = format.isInterleaved() ? 1 : format.channels();

    auto impl = std::make_unique<Impl>(Impl{format, frameCapacity, 0, {}});
    impl->planes.reserve(static_cast<std::size_t>(planeCount));
    for (int i = 0; i < planeCount; ++i) {
        // Zeroed so that frames a caller counts but never writes are silence, not stale memory.
        AlignedBytes plane(static_cast<std::uint8_t*>(av_mallocz(planeBytes)));
        if (!plane)
            return std::nullopt;
        impl->planes.push_back(std::move(plane));
    }
    return PcmBuffer(std::move(impl));
}

PcmBuffer::PcmBuffer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, not in the header, because destroying the unique_ptr needs the complete Impl.
PcmBuffer::PcmBuffer(PcmBuffer&&) noexcept = default;
PcmBuffer& PcmBuffer::operator=(PcmBuffer&&) noexcept = default;
PcmBuffer::~PcmBuffer() = default;

const AudioFormat& PcmBuffer::format() const { return impl_->format; }
std::uint32_t PcmBuffer::frameCapacity() const { return impl_->capacity; }
std::uint32_t PcmBuffer::frameLength() const { return impl_->length; }
// Changes the count alone; the samples stay as they are.
void PcmBuffer::setFrameLength(std::uint32_t frames) { impl_->length = std::min(frames, impl_->capacity); }

int PcmBuffer::planeCount() const { return static_cast<int>(impl_->planes.size()); }

std::uint8_t* PcmBuffer::plane(int index)
{
    if (index < 0 || index >= planeCount())
        return nullptr;
    return impl_->planes[static_cast<std::size_t>(index)].get();
}

const std::uint8_t* PcmBuffer::plane(int index) const
{
    if (index < 0 || index >= planeCount())
        return nullptr;
    return impl_->planes[static_cast<std::size_t>(index)].get();
}

} // namespace media
