#include "Mp3SeamFixer.h"

#include "platform/media/MediaError.h"

#include <cstring>

namespace media::detail {

namespace {

using R = FailureReason;

std::vector<std::int64_t> framesOf(const std::vector<std::int64_t>& starts, int frameSize)
{
    std::vector<std::int64_t> frames;
    for (std::int64_t start : starts)
        frames.push_back(start / frameSize);
    return frames;
}

} // namespace

Mp3SeamFixer::Mp3SeamFixer(const std::vector<std::int64_t>& starts, int frameSize, int delay, std::int64_t overlap)
    : frameSize_(frameSize), delay_(delay), starts_(framesOf(starts, frameSize)), overlap_(overlap),
      stitcher_(starts_, overlap,
                [this](std::size_t segment, std::int64_t index, std::vector<std::uint8_t>&& bytes) {
                    write(segment, index, std::move(bytes));
                })
{
}

void Mp3SeamFixer::pass(std::size_t segment, AVPacket& packet, PacketWriter& writer)
{
    writer_ = &writer;
    // A packet is stamped delay ahead of the frame it codes (before 0 for the first ones).
    const std::int64_t index = (packet.pts + delay_ + frameSize_ / 2) / frameSize_;
    // Frames of a segment's pre-roll, or past its overlap, are never chosen.
    const bool last = segment + 1 >= starts_.size();
    if (segment < starts_.size() && index >= starts_[segment] && (last || index < starts_[segment + 1] + overlap_)) {
        PacketPtr held(av_packet_alloc());
        if (!held || av_packet_ref(held.get(), &packet) < 0)
            throw MediaError(R::noMemory);
        held_[{index, segment}] = std::move(held);
    }
    stitcher_.pass(segment, index, packet.data, static_cast<std::size_t>(packet.size));
}

void Mp3SeamFixer::write(std::size_t segment, std::int64_t index, std::vector<std::uint8_t>&& bytes)
{
    const auto found = held_.find({index, segment});
    if (found == held_.end() || static_cast<std::size_t>(found->second->size) != bytes.size())
        throw MediaError(R::encodingFailed, "a stitched MP3 frame has no packet");
    PacketPtr packet = std::move(found->second);
    // Every packet of this frame or before it is done with.
    held_.erase(held_.begin(), std::next(found));
    if (av_packet_make_writable(packet.get()) < 0)
        throw MediaError(R::noMemory);
    std::memcpy(packet->data, bytes.data(), bytes.size());
    writer_->write(*packet);
}

void Mp3SeamFixer::finish(PacketWriter& writer)
{
    writer_ = &writer;
    stitcher_.finish();
    held_.clear();
}

} // namespace media::detail
