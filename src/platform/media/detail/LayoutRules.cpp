#include "LayoutRules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace media::detail {

namespace {

enum class Side { left, right, both };

using namespace speaker;

constexpr std::uint64_t leftSide = frontLeft | backLeft | frontLeftOfCenter | sideLeft | topFrontLeft | topBackLeft
                                 | AV_CH_WIDE_LEFT | AV_CH_SURROUND_DIRECT_LEFT | AV_CH_TOP_SIDE_LEFT
                                 | AV_CH_BOTTOM_FRONT_LEFT | AV_CH_STEREO_LEFT;
constexpr std::uint64_t rightSide = frontRight | backRight | frontRightOfCenter | sideRight | topFrontRight
                                  | topBackRight | AV_CH_WIDE_RIGHT | AV_CH_SURROUND_DIRECT_RIGHT
                                  | AV_CH_TOP_SIDE_RIGHT | AV_CH_BOTTOM_FRONT_RIGHT | AV_CH_STEREO_RIGHT;
// Main front channels keep full level; everything else joins at -3 dB, as a
// centre does in the usual downmix.
constexpr std::uint64_t mainFront = frontLeft | frontRight | AV_CH_STEREO_LEFT | AV_CH_STEREO_RIGHT;

// The speaker bit of each channel, in channel order; 0 where unknown.
std::vector<std::uint64_t> positions(const ChannelLayout& layout)
{
    std::vector<std::uint64_t> bits;
    std::uint64_t mask = layout.mask();
    for (int c = 0; c < layout.channels(); ++c) {
        std::uint64_t bit = mask ? (mask & (~mask + 1)) : 0;
        mask &= ~bit;
        bits.push_back(bit);
    }
    return bits;
}

Side sideOf(std::uint64_t bit, int channel)
{
    if (bit & leftSide)
        return Side::left;
    if (bit & rightSide)
        return Side::right;
    if (bit)
        return Side::both;
    return channel % 2 == 0 ? Side::left : Side::right;
}

} // namespace

ChannelLayout trustedLayout(const AVChannelLayout& stated)
{
    const int channels = stated.nb_channels;
    if (channels <= 0)
        return {};
    if (stated.order == AV_CHANNEL_ORDER_NATIVE && std::popcount(stated.u.mask) == channels)
        return ChannelLayout::positioned(stated.u.mask);
    if (stated.order == AV_CHANNEL_ORDER_CUSTOM && stated.u.map) {
        // A custom order that is still each known speaker once, in rising order, is a plain mask.
        std::uint64_t mask = 0;
        int previous = -1;
        for (int c = 0; c < channels; ++c) {
            const int id = stated.u.map[c].id;
            if (id < 0 || id >= 64 || id <= previous)
                return ChannelLayout::unpositioned(channels);
            mask |= std::uint64_t{1} << id;
            previous = id;
        }
        return ChannelLayout::positioned(mask);
    }
    if (stated.order == AV_CHANNEL_ORDER_UNSPEC)
        return ChannelLayout::standard(channels);
    return ChannelLayout::unpositioned(channels);
}

void toAvLayout(const ChannelLayout& layout, AVChannelLayout& out)
{
    av_channel_layout_uninit(&out);
    if (layout.hasPositions()) {
        if (av_channel_layout_from_mask(&out, layout.mask()) < 0)
            throw std::bad_alloc();
        return;
    }
    out.order = AV_CHANNEL_ORDER_UNSPEC;
    out.nb_channels = layout.channels();
}

std::vector<double> mixMatrix(const ChannelLayout& in, const ChannelLayout& out)
{
    const int ins = in.channels();
    const int outs = out.channels();
    std::vector<double> matrix(static_cast<std::size_t>(ins) * static_cast<std::size_t>(outs), 0.0);
    auto at = [&](int o, int i) -> double& { return matrix[static_cast<std::size_t>(o * ins + i)]; };
    if (ins <= 0 || outs <= 0)
        return matrix;

    if (outs > ins) {
        for (int o = 0; o < outs; ++o)
            at(o, o % ins) = 1.0;
        return matrix;
    }
    const std::vector<std::uint64_t> bits = positions(in);
    const double reduced = std::sqrt(0.5);
    if (outs == 1) {
        for (int i = 0; i < ins; ++i)
            at(0, i) = 1.0 / ins;
        return matrix;
    }
    if (outs > 2) {
        // Beyond stereo no fold is asked of us; keep the first channels and spread the rest.
        for (int i = 0; i < ins; ++i)
            at(i % outs, i) = 1.0;
        return matrix;
    }
    if (!in.hasPositions()) {
        // Nothing says which channel is more important: each side sums its
        // channels at equal power, so the fold is as loud as one of them.
        const int left = (ins + 1) / 2;
        const int right = ins / 2;
        for (int i = 0; i < ins; ++i) {
            if (i % 2 == 0)
                at(0, i) = 1.0 / std::sqrt(static_cast<double>(left));
            else
                at(1, i) = 1.0 / std::sqrt(static_cast<double>(right));
        }
        return matrix;
    }
    // The usual downmix levels, unscaled, as the float encoder input takes
    // peaks past full scale: scaling every fold down for the rare moment all
    // channels peak together would make the common front-heavy mix quieter.
    for (int i = 0; i < ins; ++i) {
        const std::uint64_t bit = bits[static_cast<std::size_t>(i)];
        const double gain = (bit & mainFront) ? 1.0 : reduced;
        switch (sideOf(bit, i)) {
        case Side::left: at(0, i) = gain; break;
        case Side::right: at(1, i) = gain; break;
        case Side::both: at(0, i) = at(1, i) = reduced; break;
        }
    }
    return matrix;
}

} // namespace media::detail
