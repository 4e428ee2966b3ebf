#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace media::detail {

// What one MPEG audio Layer III frame says of itself: its header, and from
// its side info where its main data starts and how long it is. The main data
// of a frame may start up to maxBack() bytes before the frame's own slots (in
// the slots of earlier frames: the bit reservoir) and must end inside them.
struct Mp3Frame {
    enum class Version { mpeg1, mpeg2, mpeg25 };

    Version version = Version::mpeg1;
    int sampleRate = 0;
    int bitRate = 0;            // bits a second
    int channels = 0;           // 1 or 2
    bool crc = false;           // a CRC-16 over the header's last two bytes and the side info follows the header
    std::size_t size = 0;       // the whole frame's bytes
    std::size_t sideInfoAt = 0; // 4, or 6 behind a CRC
    std::size_t sideInfoSize = 0;
    int mainDataBegin = 0;      // bytes back from the frame's slots where its main data starts
    std::int64_t mainDataBits = 0; // the granules' part2_3_length together

    int samples() const { return version == Version::mpeg1 ? 1152 : 576; }
    std::size_t slotsAt() const { return sideInfoAt + sideInfoSize; }
    // The bytes after the side info, which hold main data of this frame or later ones.
    std::int64_t slots() const { return static_cast<std::int64_t>(size - slotsAt()); }
    std::int64_t mainDataBytes() const { return (mainDataBits + 7) / 8; }
    // The largest main_data_begin its side info can state (9 bits, or 8).
    int maxBack() const { return version == Version::mpeg1 ? 511 : 255; }
};

// The Layer III frame at bytes, or nothing when they don't start with one
// (another layer, free format, a reserved field) or end before it does.
std::optional<Mp3Frame> readMp3Frame(const std::uint8_t* bytes, std::size_t size);

// States value as the frame's main_data_begin and, for a frame with a CRC,
// recomputes it. value must be within 0 and frame.maxBack().
void setMainDataBegin(std::uint8_t* bytes, const Mp3Frame& frame, int value);

} // namespace media::detail
