#include "SegmentPlan.h"

#include <gtest/gtest.h>

namespace {

struct PlanCase {
    const char* name;
    SegmentPlan::Input input;
    std::size_t segments;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class SegmentPlanTest : public testing::TestWithParam<PlanCase> {};

constexpr std::int64_t second = 44100;

} // namespace

TEST_P(SegmentPlanTest, SplitsOnTheGridWithEqualWorkPerThread)
{
    const PlanCase& c = GetParam();
    const SegmentPlan plan = SegmentPlan::make(c.input);
    ASSERT_EQ(plan.segments.size(), c.segments);
    EXPECT_EQ(plan.segments.front().first, 0);
    EXPECT_EQ(plan.segments.back().end, std::numeric_limits<std::int64_t>::max());
    for (std::size_t i = 0; i + 1 < plan.segments.size(); ++i) {
        const SegmentPlan::Segment& s = plan.segments[i];
        EXPECT_EQ(s.end, plan.segments[i + 1].first) << "segments meet";
        EXPECT_EQ(s.end % c.input.grid, 0) << "on the grid";
        // Each thread's work: its own frames, plus the pre-roll for all but the first.
        const std::int64_t work = s.end - s.first + (i > 0 ? c.input.preRoll : 0);
        const std::int64_t firstWork = plan.segments[0].end - plan.segments[0].first;
        EXPECT_NEAR(static_cast<double>(work), static_cast<double>(firstWork), 2.0 * c.input.grid);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Case, SegmentPlanTest,
    testing::Values(
        // Thirty minutes of M4A on 15 threads: every one gets a share.
        PlanCase{"LongAacOnFifteen", {1800 * second, 1024, 1000 * 1024, 20 * second, 15}, 15},
        // Five minutes: 20 s segments at the least.
        PlanCase{"FiveMinutesOnFifteen", {300 * second, 1024, 1000 * 1024, 20 * second, 15}, 13},
        // A minute's work plus 23 s of pre-roll per thread gains too little.
        PlanCase{"OneMinuteStaysSequential", {60 * second, 1024, 1000 * 1024, 20 * second, 15}, 1},
        PlanCase{"OneThread", {1800 * second, 1024, 1000 * 1024, 20 * second, 1}, 1},
        // PCM: a small pre-roll, single-frame grid.
        PlanCase{"PcmOnFour", {60 * second, 1, 4096, 5 * second, 4}, 4},
        PlanCase{"ShortPcmStaysSequential", {8 * second, 1, 4096, 5 * second, 4}, 1}),
    [](const auto& info) { return std::string(info.param.name); });
