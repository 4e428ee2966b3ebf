#include "FlacFrame.h"

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

namespace media::detail {

namespace {

// The largest number the header's UTF-8 coding holds (31 bits for a frame number).
constexpr std::int64_t largestNumber = (std::int64_t{1} << 31) - 1;

// Reads the coded number at bytes; its length in length, 0 for a bad one.
std::int64_t readNumber(const std::uint8_t* bytes, std::size_t size, std::size_t& length)
{
    length = 0;
    if (size == 0)
        return 0;
    const std::uint8_t first = bytes[0];
    std::size_t extra = 0;
    while (extra < 7 && (first & (0x80 >> extra)))
        ++extra;
    if (extra == 1 || extra == 7 || extra >= size)
        return 0;
    std::int64_t value = extra == 0 ? first : first & (0x7F >> extra);
    const std::size_t more = extra == 0 ? 0 : extra - 1;
    for (std::size_t i = 1; i <= more; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (bytes[i] & 0x3F);
    }
    length = more + 1;
    return value;
}

void appendNumber(std::int64_t value, std::vector<std::uint8_t>& out)
{
    if (value < 0x80) {
        out.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    int bytes = 2;
    while (bytes < 7 && value >= (std::int64_t{1} << (5 * bytes + 1)))
        ++bytes;
    const int shift = 6 * (bytes - 1);
    out.push_back(static_cast<std::uint8_t>((0xFF00 >> bytes) | (value >> shift)));
    for (int i = bytes - 2; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(0x80 | ((value >> (6 * i)) & 0x3F)));
}

} // namespace

bool appendRenumberedFlacFrame(const std::uint8_t* frame, std::size_t size, std::int64_t shift,
                               std::vector<std::uint8_t>& out)
{
    // Sync code with a fixed block, then block size/rate and channels/depth.
    if (size < 8 || frame[0] != 0xFF || frame[1] != 0xF8)
        return false;
    std::size_t length = 0;
    const std::int64_t number = readNumber(frame + 4, size - 4, length);
    if (length == 0 || number + shift < 0 || number + shift > largestNumber)
        return false;
    // The block size and rate may follow the number, coded in 8 or 16 bits.
    const int sizeCode = frame[2] >> 4;
    const int rateCode = frame[2] & 0x0F;
    const std::size_t tail = (sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0)
                           + (rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0);
    const std::size_t headerEnd = 4 + length + tail; // where the header's CRC-8 is
    if (headerEnd + 1 + 2 > size)
        return false;

    const std::size_t start = out.size();
    out.insert(out.end(), frame, frame + 4);
    appendNumber(number + shift, out);
    out.insert(out.end(), frame + 4 + length, frame + headerEnd);
    out.push_back(static_cast<std::uint8_t>(
        av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, out.data() + start, out.size() - start)));
    out.insert(out.end(), frame + headerEnd + 1, frame + size - 2);
    const std::uint16_t crc = av_bswap16(
        static_cast<std::uint16_t>(av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, out.data() + start, out.size() - start)));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
    return true;
}

} // namespace media::detail
