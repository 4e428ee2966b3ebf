#include "Mp3MainData.h"

namespace media::detail {

namespace {

// The furthest any Layer III frame reaches back (MPEG-1's 9 bits).
constexpr std::size_t reach = 511;

} // namespace

bool Mp3MainData::read(const std::uint8_t* bytes, const Mp3Frame& frame, std::vector<std::uint8_t>& mainData)
{
    const std::uint8_t* slots = bytes + frame.slotsAt();
    const auto slotCount = static_cast<std::size_t>(frame.slots());
    const auto back = static_cast<std::size_t>(frame.mainDataBegin);
    const auto length = static_cast<std::size_t>(frame.mainDataBytes());
    const bool whole = back <= back_.size() && length <= back + slotCount;
    if (whole) {
        mainData.clear();
        const std::size_t fromBack = std::min(back, length);
        mainData.insert(mainData.end(), back_.end() - static_cast<std::ptrdiff_t>(back),
                        back_.end() - static_cast<std::ptrdiff_t>(back - fromBack));
        mainData.insert(mainData.end(), slots, slots + (length - fromBack));
    }
    back_.insert(back_.end(), slots, slots + slotCount);
    if (back_.size() > reach)
        back_.erase(back_.begin(), back_.end() - static_cast<std::ptrdiff_t>(reach));
    return whole;
}

} // namespace media::detail
