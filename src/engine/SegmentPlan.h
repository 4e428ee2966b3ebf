#pragma once

#include <cstdint>
#include <limits>
#include <vector>

// How one extraction's output timeline is split among threads. Boundaries fall
// on the output's frame grid (AAC's 1024-frame packets, or single frames for
// PCM), so that every segment starts at exactly the output frame where one
// sequential run would be; the last segment runs to the end of the track,
// whatever its real length.
struct SegmentPlan {
    struct Segment {
        std::int64_t first = 0;
        std::int64_t end = std::numeric_limits<std::int64_t>::max(); // the last: to the end of the track
    };
    std::vector<Segment> segments;

    struct Input {
        std::int64_t frames = 0;      // the track's output frames, as its index promises
        std::int64_t grid = 1;        // boundaries are multiples of this
        std::int64_t preRoll = 0;     // output frames each segment after the first works through before its own
        std::int64_t minimum = 0;     // no segment shorter than this
        int threads = 1;
        // What each segment's reader and coder hold, what all of them hold
        // once between them, and what all segments together may.
        std::int64_t bytesPerSegment = 0;
        std::int64_t sharedBytes = 0;
        std::int64_t memoryBudget = 0;
    };

    // As many segments as threads while each keeps at least the minimum, and
    // only when that is faster than one sequential run by a margin worth the
    // threads: a segment costs its length plus the pre-roll, so the first,
    // which has none, is longer by it. One segment (the sequential run) otherwise.
    static SegmentPlan make(const Input& input);

    bool parallel() const { return segments.size() > 1; }
};
