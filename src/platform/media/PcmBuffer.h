#pragma once

#include "AudioFormat.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace media {

// A buffer of PCM frames in one AudioFormat, with a fixed capacity and a
// current length. Interleaved formats use one plane, planar ones one per channel.
class PcmBuffer {
public:
    // Absent when the capacity is 0 or the memory can't be had.
    static std::optional<PcmBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    PcmBuffer(PcmBuffer&&) noexcept;
    PcmBuffer& operator=(PcmBuffer&&) noexcept;
    ~PcmBuffer();

    const AudioFormat& format() const;
    std::uint32_t frameCapacity() const;
    std::uint32_t frameLength() const;
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    int planeCount() const;
    std::uint8_t* plane(int index);
    const std::uint8_t* plane(int index) const;

    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    explicit PcmBuffer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
