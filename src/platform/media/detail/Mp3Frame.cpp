#include "Mp3Frame.h"

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

namespace media::detail {

namespace {

using Version = Mp3Frame::Version;

// kb/s by bit-rate index, Layer III; index 0 (free format) and 15 are not rates.
constexpr int mpeg1Rates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int lowRates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr int mpeg1SampleRates[3] = {44100, 48000, 32000};

// MSB-first reads of the side info's fields.
std::uint32_t bitsAt(const std::uint8_t* bytes, std::size_t bit, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit)
        value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

std::uint16_t crcOf(const std::uint8_t* bytes, const Mp3Frame& frame)
{
    const AVCRC* table = av_crc_get_table(AV_CRC_16_ANSI);
    // FFmpeg's tables for MSB-first CRCs keep the value byte-swapped; the start value 0xFFFF reads the same either way.
    std::uint32_t crc = av_crc(table, 0xFFFF, bytes + 2, 2);
    crc = av_crc(table, crc, bytes + frame.sideInfoAt, frame.sideInfoSize);
    return av_bswap16(static_cast<std::uint16_t>(crc));
}

} // namespace

std::optional<Mp3Frame> readMp3Frame(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = bytes[1] >> 3 & 3;
    const int layerBits = bytes[1] >> 1 & 3;
    const int rateIndex = bytes[2] >> 4;
    const int sampleRateIndex = bytes[2] >> 2 & 3;
    if (versionBits == 1 || layerBits != 1 || rateIndex == 0 || rateIndex == 15 || sampleRateIndex == 3)
        return std::nullopt;

    Mp3Frame frame;
    frame.version = versionBits == 3 ? Version::mpeg1 : versionBits == 2 ? Version::mpeg2 : Version::mpeg25;
    const bool mpeg1 = frame.version == Version::mpeg1;
    const int shift = mpeg1 ? 0 : frame.version == Version::mpeg2 ? 1 : 2;
    frame.sampleRate = mpeg1SampleRates[sampleRateIndex] >> shift;
    frame.bitRate = (mpeg1 ? mpeg1Rates : lowRates)[rateIndex] * 1000;
    frame.crc = (bytes[1] & 1) == 0;
    frame.channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    const bool padded = bytes[2] >> 1 & 1;
    // A slot is a byte in Layer III; a granule is 576 samples and MPEG-1 has two.
    frame.size = static_cast<std::size_t>((mpeg1 ? 144 : 72) * frame.bitRate / frame.sampleRate + (padded ? 1 : 0));
    frame.sideInfoAt = frame.crc ? 6 : 4;
    frame.sideInfoSize = mpeg1 ? (frame.channels == 1 ? 17 : 32) : (frame.channels == 1 ? 9 : 17);
    if (size < frame.size || frame.size < frame.slotsAt())
        return std::nullopt;

    const std::uint8_t* side = bytes + frame.sideInfoAt;
    frame.mainDataBegin = static_cast<int>(bitsAt(side, 0, mpeg1 ? 9 : 8));
    // main_data_begin, the private bits and (MPEG-1) the scale factors'
    // selection per channel, then one fixed-length block per granule and
    // channel that starts with its part2_3_length.
    const std::size_t blocksAt = mpeg1 ? 9 + (frame.channels == 1 ? 5 : 3) + 4 * static_cast<std::size_t>(frame.channels)
                                       : 8 + static_cast<std::size_t>(frame.channels);
    const std::size_t blockBits = mpeg1 ? 59 : 63;
    const int granules = mpeg1 ? 2 : 1;
    for (int block = 0; block < granules * frame.channels; ++block)
        frame.mainDataBits += bitsAt(side, blocksAt + static_cast<std::size_t>(block) * blockBits, 12);
    return frame;
}

void setMainDataBegin(std::uint8_t* bytes, const Mp3Frame& frame, int value)
{
    std::uint8_t* side = bytes + frame.sideInfoAt;
    if (frame.version == Version::mpeg1) {
        side[0] = static_cast<std::uint8_t>(value >> 1);
        side[1] = static_cast<std::uint8_t>((side[1] & 0x7F) | (value & 1) << 7);
    } else {
        side[0] = static_cast<std::uint8_t>(value);
    }
    if (frame.crc) {
        const std::uint16_t crc = crcOf(bytes, frame);
        bytes[4] = static_cast<std::uint8_t>(crc >> 8);
        bytes[5] = static_cast<std::uint8_t>(crc);
    }
}

} // namespace media::detail
