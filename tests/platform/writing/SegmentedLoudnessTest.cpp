#include "platform/media/detail/SegmentedLoudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using media::detail::SegmentedLoudness;

struct SegmentCase {
    const char* title;
    int rate;
    int channels;
    // The stream's length: whole segments, then hops of 100 ms, then frames.
    std::int64_t segments;
    std::int64_t hops;
    std::int64_t frames;
    // Sample of channel c at frame i, with segment frames to a segment.
    std::function<float(int c, std::int64_t i, std::int64_t segment, int rate)> sample;
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.title; }

struct Figures {
    double integrated;
    double range;
};

float noise(std::uint32_t n)
{
    n = n * 2654435761U + 0x9E3779B9U;
    n ^= n >> 15;
    n *= 2246822519U;
    n ^= n >> 13;
    return static_cast<float>(n >> 8) / static_cast<float>(1U << 24) * 2.0F - 1.0F;
}

Figures figuresOf(std::vector<ebur128_state*> integrated, std::vector<ebur128_state*> range)
{
    Figures f{};
    EXPECT_EQ(ebur128_loudness_global_multiple(integrated.data(), integrated.size(), &f.integrated), EBUR128_SUCCESS);
    EXPECT_EQ(ebur128_loudness_range_multiple(range.data(), range.size(), &f.range), EBUR128_SUCCESS);
    return f;
}

// One libebur128 meter fed every frame in order: the figures to match.
Figures oneMeter(const SegmentCase& c, const std::vector<float>& in)
{
    ebur128_state* state = ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
    EXPECT_EQ(ebur128_add_frames_float(state, in.data(), in.size() / static_cast<std::size_t>(c.channels)),
              EBUR128_SUCCESS);
    const Figures f = figuresOf({state}, {state});
    ebur128_destroy(&state);
    return f;
}

class SegmentedLoudnessFigures : public testing::TestWithParam<SegmentCase> {};

} // namespace

// The blocks are one meter's, none lost or counted twice at a seam, whether
// the stream ends inside a segment's reach into the next or not, and the
// figures are the same whichever threads measured the segments in which order.
TEST_P(SegmentedLoudnessFigures, AreOneMetersWhateverTheThreads)
{
    const SegmentCase& c = GetParam();
    const media::ChannelLayout layout = media::ChannelLayout::standard(c.channels);
    SegmentedLoudness probe(c.rate, layout);
    const std::int64_t length = probe.segmentFrames();
    const std::int64_t hop = (c.rate + 5) / 10;
    const std::int64_t frames = c.segments * length + c.hops * hop + c.frames;
    const auto channels = static_cast<std::size_t>(c.channels);
    std::vector<float> in(static_cast<std::size_t>(frames) * channels);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
            in[static_cast<std::size_t>(i) * channels + static_cast<std::size_t>(ch)] = c.sample(ch, i, length, c.rate);
    const Figures expected = oneMeter(c, in);

    std::vector<Figures> runs;
    for (std::size_t threadCount : {std::size_t{1}, std::size_t{3}}) {
        SegmentedLoudness loudness(c.rate, layout);
        const auto segments = static_cast<std::size_t>((frames + length - 1) / length);
        // Each segment as the meter hands it on: chunks that don't line up with it.
        const auto measureOne = [&](std::size_t k) {
            const std::int64_t from = static_cast<std::int64_t>(k) * length;
            const std::int64_t to = std::min(frames, from + length + loudness.reachFrames());
            std::vector<SegmentedLoudness::Piece> pieces;
            for (std::int64_t at = from; at < to; at += 4099)
                pieces.push_back({in.data() + static_cast<std::size_t>(at) * channels,
                                  static_cast<std::size_t>(std::min<std::int64_t>(4099, to - at))});
            loudness.measure(k, pieces);
        };
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                // Last segment first.
                for (std::size_t k = segments - 1 - t; k < segments; k -= threadCount)
                    measureOne(k);
            });
        for (std::thread& t : threads)
            t.join();
        std::vector<ebur128_state*> integrated, range;
        loudness.collect(integrated, range);
        runs.push_back(figuresOf(integrated, range));
    }
    for (const Figures& f : runs) {
        if (std::isinf(expected.integrated)) {
            EXPECT_TRUE(std::isinf(f.integrated) && f.integrated < 0);
        } else {
            // Where one meter's K-weighting runs on over a seam, a segment's starts
            // afresh: it settles within milliseconds, which moves a block's energy
            // by a hair at most.
            EXPECT_NEAR(f.integrated, expected.integrated, 0.002);
        }
        EXPECT_NEAR(f.range, expected.range, 0.002);
    }
    EXPECT_EQ(runs.front().integrated, runs.back().integrated);
    EXPECT_EQ(runs.front().range, runs.back().range);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SegmentedLoudnessFigures,
    testing::Values(
        // Quiet noise but for a loud burst across every seam, from 50 ms before it
        // to 150 ms after: the momentary blocks around a seam decide the figure.
        SegmentCase{"LoudBurstOnEverySeam", 48000, 2, 3, 2, 0,
                    [](int c, std::int64_t i, std::int64_t segment, int rate) {
                        const std::int64_t at = (i + rate / 20) % segment;
                        const float level = i > segment / 2 && at < rate / 5 ? 0.8F : 0.003F;
                        return level * noise(static_cast<std::uint32_t>(i * 2 + c));
                    }},
        // A new level every second, so that every short-term block counts in the
        // range; the stream ends where only the first of a seam's two last
        // short-term blocks is complete.
        SegmentCase{"NewLevelEverySecond", 44100, 1, 4, 15, 0,
                    [](int, std::int64_t i, std::int64_t, int rate) {
                        const auto second = static_cast<std::uint32_t>(i / rate);
                        const float db = -45.0F + 35.0F * (noise(second * 7919U) + 1.0F) / 2.0F;
                        return std::pow(10.0F, db / 20.0F) * noise(static_cast<std::uint32_t>(i));
                    }},
        // 5.1 at a rate whose hop isn't a tenth of it: the blocks' grid is libebur128's
        // hop of (rate + 5) / 10 frames, not the second. The LFE doesn't count.
        SegmentCase{"SurroundAtAnOddRate", 11025, 6, 2, 25, 3,
                    [](int c, std::int64_t i, std::int64_t, int rate) {
                        const double t = static_cast<double>(i) / rate;
                        const double swell = 0.05 + 0.3 * (1.0 + std::sin(2 * std::numbers::pi * t / 7.3)) / 2.0;
                        return static_cast<float>((c == 3 ? 0.9 : swell)
                                                  * std::sin(2 * std::numbers::pi * (200.0 + 150.0 * c) * t));
                    }},
        SegmentCase{"EndsOnASeam", 48000, 2, 2, 0, 0,
                    [](int c, std::int64_t i, std::int64_t, int rate) {
                        return (i / rate % 3 == 0 ? 0.5F : 0.05F) * noise(static_cast<std::uint32_t>(i * 2 + c));
                    }},
        SegmentCase{"ShorterThanASegment", 48000, 2, 0, 55, 7,
                    [](int c, std::int64_t i, std::int64_t, int) {
                        return 0.2F * noise(static_cast<std::uint32_t>(i * 2 + c));
                    }},
        SegmentCase{"Silence", 48000, 2, 1, 40, 0, [](int, std::int64_t, std::int64_t, int) { return 0.0F; }}),
    [](const auto& info) { return std::string(info.param.title); });
