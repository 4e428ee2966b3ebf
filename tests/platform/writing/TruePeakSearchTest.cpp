#include "platform/media/detail/TruePeakSearch.h"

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

using media::detail::TruePeakSearch;

struct PeakCase {
    const char* title;
    int rate;
    int channels;
    // Sample of channel c at frame i of n.
    std::function<float(int c, std::int64_t i, std::int64_t n, int rate)> sample;
};

void PrintTo(const PeakCase& c, std::ostream* os) { *os << c.title; }

std::vector<float> signalOf(const PeakCase& c, std::int64_t frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames * c.channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
            out[static_cast<std::size_t>(i * c.channels + ch)] = c.sample(ch, i, frames, c.rate);
    return out;
}

// One libebur128 meter fed every frame at once: the figure to match.
double oneMeter(const PeakCase& c, const std::vector<float>& interleaved)
{
    ebur128_state* state = ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate),
                                        EBUR128_MODE_TRUE_PEAK);
    EXPECT_EQ(ebur128_add_frames_float(state, interleaved.data(), interleaved.size() / c.channels),
              EBUR128_SUCCESS);
    double peak = 0;
    for (unsigned ch = 0; ch < static_cast<unsigned>(c.channels); ++ch) {
        double p = 0;
        ebur128_true_peak(state, ch, &p);
        peak = std::max(peak, p);
    }
    ebur128_destroy(&state);
    return peak;
}

float noise(std::uint32_t n)
{
    n = n * 2654435761U + 0x9E3779B9U;
    n ^= n >> 15;
    n *= 2246822519U;
    n ^= n >> 13;
    return static_cast<float>(n >> 8) / static_cast<float>(1U << 24) * 2.0F - 1.0F;
}

class TruePeakSearchFigures : public testing::TestWithParam<PeakCase> {};

} // namespace

// The figure is one meter's, bit for bit, however the stream is cut into
// stretches and in whatever order or on however many threads they are measured.
TEST_P(TruePeakSearchFigures, AreOneMetersWhateverTheStretchesAndThreads)
{
    const PeakCase& c = GetParam();
    const std::int64_t frames = 3 * c.rate + 777;
    const std::vector<float> in = signalOf(c, frames);
    const double expected = oneMeter(c, in);
    const auto channels = static_cast<std::size_t>(c.channels);
    for (std::int64_t stretch : {std::int64_t{1000}, std::int64_t{c.rate}, frames}) {
        std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
        for (std::int64_t at = 0; at < frames; at += stretch)
            stretches.emplace_back(at, std::min(frames, at + stretch));
        const auto measureOne = [&](TruePeakSearch& search, std::pair<std::int64_t, std::int64_t> s) {
            const auto lead = static_cast<std::size_t>(std::min<std::int64_t>(s.first, TruePeakSearch::history));
            const float* from = in.data() + (static_cast<std::size_t>(s.first) - lead) * channels;
            search.measure(from, lead, lead + static_cast<std::size_t>(s.second - s.first));
        };
        // Last stretch first, so that the loudest parts are not always met early.
        TruePeakSearch backwards(c.rate, c.channels);
        for (auto s = stretches.rbegin(); s != stretches.rend(); ++s)
            measureOne(backwards, *s);
        EXPECT_EQ(backwards.peak(), expected) << "stretch " << stretch;

        TruePeakSearch threaded(c.rate, c.channels);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t k = t; k < stretches.size(); k += 4)
                    measureOne(threaded, stretches[k]);
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(threaded.peak(), expected) << "stretch " << stretch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TruePeakSearchFigures,
    testing::Values(
        // A tone with noise, as most recordings: the peak anywhere.
        PeakCase{"ToneWithNoise", 48000, 2,
                 [](int c, std::int64_t i, std::int64_t, int rate) {
                     return 0.3F * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * (c + 1) * i / rate))
                          + 0.1F * noise(static_cast<std::uint32_t>(i * 2 + c));
                 }},
        // Between-sample peaks: a quarter of the rate at 45°, every sample at 0.707 of the crest.
        PeakCase{"IntersamplePeaks", 44100, 1,
                 [](int, std::int64_t i, std::int64_t, int) {
                     return 0.7F * static_cast<float>(std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4));
                 }},
        // Rising all along: every stretch beats the ones before it.
        PeakCase{"FadeIn", 48000, 2,
                 [](int c, std::int64_t i, std::int64_t n, int) {
                     return 0.9F * static_cast<float>(i) / static_cast<float>(n)
                          * noise(static_cast<std::uint32_t>(i * 2 + c));
                 }},
        // Quiet but for single full-scale samples, one at the very first frame
        // and others on the stretches' seams.
        PeakCase{"ClicksOnTheSeams", 48000, 6,
                 [](int c, std::int64_t i, std::int64_t, int rate) {
                     const bool click = i == 0 || i % rate == 0 || i % rate == rate - 1 || i % 1000 == 999;
                     if (click && c == static_cast<int>(i % 6))
                         return i % 2 == 0 ? 0.99F : -0.99F;
                     return 0.01F * noise(static_cast<std::uint32_t>(i * 6 + c));
                 }},
        PeakCase{"TwiceOversampledAt96k", 96000, 2,
                 [](int c, std::int64_t i, std::int64_t, int) {
                     return 0.5F * static_cast<float>(std::sin(std::numbers::pi * 0.49 * i + c))
                          + 0.05F * noise(static_cast<std::uint32_t>(i * 2 + c));
                 }},
        PeakCase{"PlainSamplesAt192k", 192000, 1,
                 [](int, std::int64_t i, std::int64_t, int) {
                     return 0.5F * noise(static_cast<std::uint32_t>(i)) * (i % 50000 == 7 ? 1.9F : 1.0F);
                 }},
        PeakCase{"Silence", 48000, 2, [](int, std::int64_t, std::int64_t, int) { return 0.0F; }}),
    [](const auto& info) { return std::string(info.param.title); });
