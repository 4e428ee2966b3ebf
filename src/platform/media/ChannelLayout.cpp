#include "ChannelLayout.h"

#include <bit>
#include <iterator>

namespace media {

namespace {

using namespace speaker;

constexpr std::uint64_t standardMasks[] = {
    0,
    frontCenter,
    frontLeft | frontRight,
    frontLeft | frontRight | frontCenter,
    frontLeft | frontRight | backLeft | backRight,
    frontLeft | frontRight | frontCenter | backLeft | backRight,
    frontLeft | frontRight | frontCenter | lowFrequency | backLeft | backRight,
    frontLeft | frontRight | frontCenter | lowFrequency | backCenter | sideLeft | sideRight,
    frontLeft | frontRight | frontCenter | lowFrequency | backLeft | backRight | sideLeft | sideRight,
};

constexpr int standardCount = static_cast<int>(std::size(standardMasks));

} // namespace

ChannelLayout ChannelLayout::standard(int channels)
{
    if (channels <= 0)
        return {};
    if (channels < standardCount)
        return {channels, standardMasks[channels]};
    return {channels, 0};
}

ChannelLayout ChannelLayout::positioned(std::uint64_t mask) { return {std::popcount(mask), mask}; }

ChannelLayout ChannelLayout::unpositioned(int channels) { return {channels > 0 ? channels : 0, 0}; }

} // namespace media
