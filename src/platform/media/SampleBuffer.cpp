#include "SampleBuffer.h"

#include "detail/SampleBufferImpl.h"

#include <cstring>

namespace media {

std::int64_t SampleBuffer::numSamples() const { return impl_->frames; }

std::optional<StreamDescription> SampleBuffer::formatDescription() const
{
    if (impl_->description.sampleRate <= 0 || impl_->description.channelsPerFrame <= 0)
        return std::nullopt;
    return impl_->description;
}

double SampleBuffer::presentationTimeSeconds() const { return impl_->presentationTime; }

bool SampleBuffer::copyPCMData(std::int64_t offset, std::int64_t frames, PcmBuffer& buffer) const
{
    std::optional<AudioFormat> own = AudioFormat::fromStreamDescription(impl_->description);
    // The data is one interleaved plane; a planar description could not describe it.
    if (!own || !own->isInterleaved() || !(buffer.format() == *own))
        return false;
    if (offset < 0 || frames < 0 || offset > impl_->frames || frames > impl_->frames - offset)
        return false;
    if (frames > static_cast<std::int64_t>(buffer.frameCapacity()))
        return false;
    auto bytesPerFrame = static_cast<std::size_t>(own->bytesPerFrame());
    auto begin = static_cast<std::size_t>(offset) * bytesPerFrame;
    auto count = static_cast<std::size_t>(frames) * bytesPerFrame;
    // The frame count was derived from the data, but a hostile size must never read past it.
    if (begin > impl_->size || count > impl_->size - begin)
        return false;
    if (count > 0) {
        if (!impl_->data || !buffer.plane(0))
            return false;
        std::memcpy(buffer.plane(0), impl_->data + begin, count);
    }
    buffer.setFrameLength(static_cast<std::uint32_t>(frames));
    return true;
}

} // namespace media
