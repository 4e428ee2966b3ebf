/*
 * Matches the stitcher's frames with the packets they came in. pass works out a packet's frame
 * index, holds a reference if the frame may be chosen and gives the bytes to the stitcher; the
 * stitcher calls write back with a segment, an index and new bytes, which go out in the held
 * packet. A segment's keeps must come before its first pass, and finish comes last.
 */
#include "Mp3SeamFixer.h"

#include "platform/media/MediaError.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace media::detail {

namespace {

using R = FailureReason;

constexpr std::int64_t open = std::numeric_limits<std::int64_t>::max();

} // namespace

Mp3SeamFixer::Mp3SeamFixer(int frameSize, int delay, std::int64_t overlap)
    : frameSize_(frameSize), delay_(delay), overlap_(overlap),
      stitcher_(overlap, [this](std::size_t segment, std::int64_t index, std::vector<std::uint8_t>&& bytes) {
          write(segment, index, std::move(bytes));
      })
{
}

void Mp3SeamFixer::keeps(std::size_t segment, std::int64_t keepFrom, std::int64_t keepTo)
{
    // Turns samples into frames: at 1152 a frame, 2304 to 4608 becomes frames 2 up to but not
    // including 4. An open end stays undivided, since the stitcher knows the last segment by that
    // value.
    keeps_[segment] = {std::max<std::int64_t>(keepFrom, 0) / frameSize_, keepTo == open ? open : keepTo / frameSize_};
}

void Mp3SeamFixer::pass(std::size_t segment, AVPacket& packet, PacketWriter& writer)
{
    writer_ = &writer;
    // Begins segments strictly in order, so the stitcher's segment numbers match the keys in
    // held_.
    while (begun_ <= segment) {
        const auto found = keeps_.find(begun_);
        if (found == keeps_.end())
            throw std::logic_error("Mp3SeamFixer::pass: a segment's frames before what it keeps is told");
        current_ = found->second;
        stitcher_.begin(current_.first, current_.second);
        ++begun_;
    }
    // A packet is stamped delay ahead of the frame it codes (before 0 for the first ones).
    const std::int64_t index = (packet.pts + delay_ + frameSize_ / 2) / frameSize_;
    // Frames of a segment's pre-roll, or past its overlap, are never chosen.
    if (index >= current_.first && (current_.second == open || index < current_.second + overlap_)) {
        PacketPtr held(av_packet_alloc());
        if (!held || av_packet_ref(held.get(), &packet) < 0)
            throw MediaError(R::noMemory);
        // Held before the stitcher gets the frame, because write may look packets up while pass
        // runs.
        held_[{index, segment}] = std::move(held);
    }
    stitcher_.pass(index, packet.data, static_cast<std::size_t>(packet.size));
}

void Mp3SeamFixer::write(std::size_t segment, std::int64_t index, std::vector<std::uint8_t>&& bytes)
{
    const auto found = held_.find({index, segment});
    if (found == held_.end() || static_cast<std::size_t>(found->second->size) != bytes.size())
        throw MediaError(R::encodingFailed, "a stitched MP3 frame has no packet");
    PacketPtr packet = std::move(found->second);
    // Every packet of this frame or before it is done with.
    held_.erase(held_.begin(), std::next(found));
    // The held packet shares its buffer with the one passed in, so it needs its own before the
    // bytes change.
    if (av_packet_make_writable(packet.get()) < 0)
        throw MediaError(R::noMemory);
    std::memcpy(packet->data, bytes.data(), bytes.size());
    writer_->write(*packet);
}

void Mp3SeamFixer::finish(PacketWriter& writer)
{
    writer_ = &writer;
    stitcher_.finish();
    // Only after the stitcher's finish, which still calls write for the last frames.
    held_.clear();
}

} // namespace media::detail
