/*
 * Joins segments frame by frame. Frames a segment keeps go straight to the relayer once its seam
 * is chosen; until then they wait in later_, beside the previous segment's overlap in earlier_.
 * Frames past a segment's end gather in tail_, which begin turns into the next earlier_. The
 * relayer's output is paired with its segment and index through laidOut_.
 */
#include "Mp3Stitcher.h"

#include "platform/media/MediaError.h"

#include <stdexcept>

namespace media::detail {

namespace {

using R = FailureReason;

std::vector<Mp3Frame> shapes(const auto& held, std::size_t count)
{
    std::vector<Mp3Frame> frames;
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(held[i].frame);
    return frames;
}

} // namespace

Mp3Stitcher::Mp3Stitcher(std::int64_t overlap, FrameSink sink)
    : overlap_(overlap), sink_(std::move(sink)),
      relayer_([this](std::vector<std::uint8_t>&& bytes) {
          // The relayer hands frames on in the order they were added, so the front entry belongs
          // to these bytes.
          const auto [segment, index] = laidOut_.front();
          laidOut_.pop_front();
          sink_(segment, index, std::move(bytes));
      })
{
    if (overlap_ < 1)
        throw std::invalid_argument("Mp3Stitcher: segments overlap");
}

void Mp3Stitcher::begin(std::int64_t first, std::int64_t end)
{
    if (segment_ > 0 && first != end_)
        throw std::invalid_argument("Mp3Stitcher::begin: a segment starts where the one before ends");
    // A segment with fewer kept frames than the overlap still has no seam here; it is chosen
    // before tail_ replaces earlier_.
    if (!seamChosen_)
        chooseSeam();
    ++segment_;
    first_ = first;
    end_ = end;
    reader_ = Mp3MainData();
    earlier_ = std::move(tail_);
    tail_.clear();
    seamChosen_ = segment_ == 1;
}

void Mp3Stitcher::pass(std::int64_t index, const std::uint8_t* bytes, std::size_t size)
{
    if (segment_ == 0)
        throw std::invalid_argument("Mp3Stitcher::pass: no segment begun");
    const auto frame = readMp3Frame(bytes, size);
    if (!frame)
        throw MediaError(R::encodingFailed, "not an MPEG audio layer III frame");
    // Pre-roll frames are read too, though dropped next, since the first kept frames' main data
    // may start in them.
    const bool whole = reader_.read(bytes, *frame, mainData_);
    if (index < first_)
        return;
    if (!whole)
        throw MediaError(R::encodingFailed, "an MP3 frame's main data reaches before its segment's pre-roll");

    const bool last = end_ == std::numeric_limits<std::int64_t>::max();
    // Testing last first keeps end_ + overlap_ from overflowing when end_ is the largest int64.
    if (!last && index >= end_ + overlap_)
        return;
    Held held{index, *frame, std::vector<std::uint8_t>(bytes, bytes + frame->slotsAt()), mainData_};
    // With end_ 100 and overlap_ 4, frames 100 to 103 go to the tail and 104 on are dropped above.
    if (!last && index >= end_) {
        tail_.push_back(std::move(held));
        return;
    }
    if (seamChosen_) {
        add(segment_ - 1, held);
        return;
    }
    later_.push_back(std::move(held));
    if (static_cast<std::int64_t>(later_.size()) == overlap_)
        chooseSeam();
}

void Mp3Stitcher::chooseSeam()
{
    // Both lists start at this segment's first frame; the shorter one bounds the overlap.
    const std::size_t count = std::min(earlier_.size(), later_.size());
    // Nothing has been added since the frame before both lists, so the relayer's reservoir is the
    // one the seam search needs.
    const auto seam = firstFittingMp3Seam(relayer_.reservoir(), shapes(earlier_, count), shapes(later_, count));
    if (!seam)
        throw SegmentsDontMeet("two MP3 segments meet at no frame");
    // A seam of 2 takes earlier_ 0 and 1, then later_ from 2 on. segment_ counts from 1, so the
    // segment before is segment_ - 2 counted from 0.
    for (std::size_t i = 0; i < *seam; ++i)
        add(segment_ - 2, earlier_[i]);
    for (std::size_t i = *seam; i < later_.size(); ++i)
        add(segment_ - 1, later_[i]);
    earlier_.clear();
    later_.clear();
    seamChosen_ = true;
}

void Mp3Stitcher::add(std::size_t segment, const Held& held)
{
    // Queued first because the relayer may hand frames on during add.
    laidOut_.emplace_back(segment, held.index);
    if (!relayer_.add(held.head.data(), held.frame, held.mainData)) {
        // The seam was chosen where every frame fits, and inside a segment each frame fits as in its own stream.
        laidOut_.pop_back();
        throw MediaError(R::encodingFailed, "an MP3 frame doesn't fit after the one before");
    }
}

void Mp3Stitcher::finish()
{
    if (!seamChosen_)
        chooseSeam();
    relayer_.finish();
}

} // namespace media::detail
