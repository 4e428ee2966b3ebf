#include "SegmentPlan.h"

#include <algorithm>

namespace {

// The segmented run must take at most this share of the sequential run's
// time, or the extra threads and pre-roll aren't worth it.
constexpr double worthwhile = 0.7;

} // namespace

SegmentPlan SegmentPlan::make(const Input& input)
{
    SegmentPlan plan;
    const std::int64_t grid = std::max<std::int64_t>(input.grid, 1);
    const std::int64_t minimum = std::max(input.minimum, grid);
    std::int64_t count = std::min<std::int64_t>(input.threads, input.frames / minimum);
    // Every reader holds the file's whole index, so a long file's segments are
    // fewer, and memory stays within the budget whatever the file's length.
    if (input.bytesPerSegment > 0 && input.memoryBudget > 0)
        count = std::min(count, std::max<std::int64_t>(2, (input.memoryBudget - input.sharedBytes)
                                                              / input.bytesPerSegment));
    // The first segment has no pre-roll to work through, so it takes that much
    // more of the track: every thread then has the same work, its share plus
    // the pre-roll.
    auto share = [&](std::int64_t n) { return (input.frames - input.preRoll) / n; };
    while (count > 1
           && (share(count) < minimum
               || static_cast<double>(share(count) + input.preRoll) > worthwhile * static_cast<double>(input.frames)))
        --count;
    if (count < 2) {
        plan.segments.push_back({});
        return plan;
    }
    const std::int64_t length = share(count);
    std::int64_t first = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        Segment segment;
        segment.first = first;
        if (i + 1 < count) {
            segment.end = (input.preRoll + length * (i + 1)) / grid * grid;
            first = segment.end;
        }
        plan.segments.push_back(segment);
    }
    return plan;
}
