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
    // Each segment's share plus the pre-roll its encoder needs first.
    while (count > 1
           && static_cast<double>(input.frames / count + input.preRoll) > worthwhile * static_cast<double>(input.frames))
        --count;
    if (count < 2) {
        plan.segments.push_back({});
        return plan;
    }
    std::int64_t first = 0;
    for (std::int64_t i = 1; i <= count; ++i) {
        Segment segment;
        segment.first = first;
        if (i < count) {
            segment.end = input.frames * i / count / grid * grid;
            first = segment.end;
        }
        plan.segments.push_back(segment);
    }
    return plan;
}
