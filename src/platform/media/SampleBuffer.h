#pragma once

#include "MediaAsset.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace media {

// One buffer of samples from a track output, in presentation order. It
// refers to the decoder's or demuxer's memory; copies share it.
class SampleBuffer {
public:
    std::int64_t numSamples() const;
    // The layout of the buffer's data; absent if the buffer carries none.
    std::optional<StreamDescription> formatDescription() const;
    double presentationTimeSeconds() const;
    // Copies frames [offset, offset + frames) into buffer, which must have the
    // buffer's own format and room for them. False on any mismatch.
    bool copyPCMData(std::int64_t offset, std::int64_t frames, PcmBuffer& buffer) const;

    struct Impl;
    explicit SampleBuffer(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    const Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<const Impl> impl_;
};

} // namespace media
