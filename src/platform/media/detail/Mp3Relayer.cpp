#include "Mp3Relayer.h"

#include <algorithm>
#include <cstring>

namespace media::detail {

namespace {

// No frame reaches further back than this for its main data (MPEG-1's 9 bits).
constexpr std::int64_t reach = 511;

} // namespace

bool Mp3Relayer::add(const std::uint8_t* bytes, const Mp3Frame& frame, std::span<const std::uint8_t> mainData)
{
    if (!reservoir_.fits(frame) || static_cast<std::int64_t>(mainData.size()) != frame.mainDataBytes())
        return false;
    const std::int64_t back = reservoir_.backFor(frame);
    Held held;
    held.bytes.assign(frame.size, 0);
    std::memcpy(held.bytes.data(), bytes, frame.slotsAt());
    setMainDataBegin(held.bytes.data(), frame, static_cast<int>(back));
    held.slotsAt = frame.slotsAt();
    held.end = end_ + frame.slots();
    held_.push_back(std::move(held));

    const std::int64_t at = end_ - back;
    end_ += frame.slots();
    place(mainData, at);
    written_ = at + frame.mainDataBytes();
    reservoir_.take(frame);
    handOnFinished();
    return true;
}

void Mp3Relayer::place(std::span<const std::uint8_t> data, std::int64_t at)
{
    for (Held& held : held_) {
        const std::int64_t slotsStart = held.end - static_cast<std::int64_t>(held.bytes.size() - held.slotsAt);
        const std::int64_t from = std::max(at, slotsStart);
        const std::int64_t to = std::min(at + static_cast<std::int64_t>(data.size()), held.end);
        if (from < to)
            std::memcpy(held.bytes.data() + held.slotsAt + (from - slotsStart), data.data() + (from - at),
                        static_cast<std::size_t>(to - from));
    }
}

void Mp3Relayer::handOnFinished()
{
    // A later frame's main data starts after the last one's and at most reach before the slots' end.
    const std::int64_t settled = std::max(written_, end_ - reach);
    while (!held_.empty() && held_.front().end <= settled) {
        sink_(std::move(held_.front().bytes));
        held_.pop_front();
    }
}

void Mp3Relayer::finish()
{
    while (!held_.empty()) {
        sink_(std::move(held_.front().bytes));
        held_.pop_front();
    }
}

std::optional<std::size_t> firstFittingMp3Seam(Mp3Reservoir before, std::span<const Mp3Frame> earlier,
                                               std::span<const Mp3Frame> later)
{
    const std::size_t count = std::min(earlier.size(), later.size());
    for (std::size_t seam = 0; seam < count; ++seam) {
        Mp3Reservoir stitched = before;
        for (std::size_t i = seam; i < count; ++i) {
            // Where its main data can start as far back as in its own stream,
            // this frame and every one after it fit as they did there.
            if (stitched.backFor(later[i]) >= later[i].mainDataBegin)
                return seam;
            if (!stitched.fits(later[i]))
                break;
            stitched.take(later[i]);
        }
        if (!before.fits(earlier[seam]))
            return std::nullopt;
        before.take(earlier[seam]);
    }
    return std::nullopt;
}

} // namespace media::detail
