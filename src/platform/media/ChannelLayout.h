#pragma once

#include <cstdint>

namespace media {

// Where each channel of a stream belongs: a channel count and, when the
// positions are known, a speaker mask whose bits are WAV's dwChannelMask bits
// (front left 0x1, front right 0x2, centre 0x4, LFE 0x8, …) with the channels in
// the order of their bits. A mask of 0 means the positions are unknown, as for
// counts no standard layout has.
class ChannelLayout {
public:
    ChannelLayout() = default;

    // The layout a stream of this count is taken to have when it states none:
    // mono, stereo, left-right-centre for three (not 2.1: a third channel is far
    // more often a centre than an LFE), quad, 5.0, 5.1, 6.1, 7.1; beyond eight,
    // none with known positions.
    static ChannelLayout standard(int channels);
    static ChannelLayout positioned(std::uint64_t mask);
    static ChannelLayout unpositioned(int channels);

    int channels() const { return channels_; }
    std::uint64_t mask() const { return mask_; }
    bool hasPositions() const { return mask_ != 0; }

    bool operator==(const ChannelLayout&) const = default;

private:
    ChannelLayout(int channels, std::uint64_t mask) : channels_(channels), mask_(mask) {}
    int channels_ = 0;
    std::uint64_t mask_ = 0;
};

// Speaker bits, as WAV and FFmpeg number them.
namespace speaker {
inline constexpr std::uint64_t frontLeft = 0x1, frontRight = 0x2, frontCenter = 0x4, lowFrequency = 0x8,
                               backLeft = 0x10, backRight = 0x20, frontLeftOfCenter = 0x40,
                               frontRightOfCenter = 0x80, backCenter = 0x100, sideLeft = 0x200, sideRight = 0x400,
                               topCenter = 0x800, topFrontLeft = 0x1000, topFrontCenter = 0x2000,
                               topFrontRight = 0x4000, topBackLeft = 0x8000, topBackCenter = 0x10000,
                               topBackRight = 0x20000;
}

} // namespace media
