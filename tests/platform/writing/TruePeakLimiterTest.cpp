#include "platform/media/detail/TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using media::LevelAdjustment;
using media::detail::TruePeakLimiter;

constexpr int rate = 48000;

// Feeds a stereo signal through in pieces of the given size and gathers what comes out.
std::vector<std::vector<float>> run(TruePeakLimiter& limiter, const std::vector<std::vector<float>>& in, int piece)
{
    std::vector<std::vector<float>> out(in.size());
    const auto sink = [&](const float* const* planes, int frames) {
        for (std::size_t c = 0; c < out.size(); ++c)
            out[c].insert(out[c].end(), planes[c], planes[c] + frames);
    };
    const int frames = static_cast<int>(in[0].size());
    for (int at = 0; at < frames; at += piece) {
        const int n = std::min(piece, frames - at);
        std::vector<const float*> planes;
        for (const auto& channel : in)
            planes.push_back(channel.data() + at);
        limiter.process(planes.data(), n, sink);
    }
    limiter.finish(sink);
    return out;
}

// A quiet tone with a full-scale click every half second.
std::vector<std::vector<float>> clicks(int frames)
{
    std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i) {
        const float tone = 0.01F * static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * i / rate));
        const bool click = i % (rate / 2) < 48;
        in[0][static_cast<std::size_t>(i)] = click ? 0.99F : tone;
        in[1][static_cast<std::size_t>(i)] = click ? -0.99F : tone;
    }
    return in;
}

double dbOf(double linear) { return 20 * std::log10(linear); }

TEST(TruePeakLimiter, HoldsPeaksBelowTheCeilingAndLeavesTheRestAtThePlainGain)
{
    const int frames = rate * 2;
    const auto in = clicks(frames);
    for (int piece : {1, 1000, frames}) {
        TruePeakLimiter limiter(LevelAdjustment{20.0, -1.0, true}, 2, rate);
        const auto out = run(limiter, in, piece);
        ASSERT_EQ(out[0].size(), in[0].size()) << piece;
        double peak = 0;
        for (const auto& channel : out)
            for (float v : channel)
                peak = std::max(peak, static_cast<double>(std::fabs(v)));
        EXPECT_LE(dbOf(peak), -1.0) << piece;
        // Halfway between two clicks, the tone has its full gain back (20 dB).
        const std::size_t quiet = static_cast<std::size_t>(rate) / 2 - 2000;
        double level = 0;
        for (std::size_t i = quiet - 480; i < quiet; ++i)
            level = std::max(level, static_cast<double>(std::fabs(out[0][i])));
        EXPECT_NEAR(dbOf(level), dbOf(0.01) + 20.0, 0.5) << piece;
        // And it is the input, unmoved in time.
        EXPECT_NEAR(out[0][quiet] / in[0][quiet], out[0][quiet + 10] / in[0][quiet + 10], 0.01) << piece;
    }
}

TEST(TruePeakLimiter, WithoutLimitIsOneGain)
{
    const auto in = clicks(4096);
    TruePeakLimiter limiter(LevelAdjustment{-6.0, -1.0, false}, 2, rate);
    const auto out = run(limiter, in, 333);
    ASSERT_EQ(out[1].size(), in[1].size());
    for (std::size_t i = 0; i < in[1].size(); ++i)
        ASSERT_FLOAT_EQ(out[1][i], in[1][i] * static_cast<float>(std::pow(10.0, -6.0 / 20)));
}

// A limiter started later, on the same audio, comes out bit for bit as the one
// started first once settlingFrames() have passed: for one that started while
// the other still recovered from a click it never saw, and for one whose own
// first frames limited (it started on the click).
TEST(TruePeakLimiter, ALaterStartSettlesExactlyOnTheFirstOnesState)
{
    const int frames = rate * 2;
    auto in = clicks(frames);
    // One click only, at 0.1 s: the rest is the tone.
    for (int i = rate / 2; i < frames; ++i)
        for (auto& channel : in)
            channel[static_cast<std::size_t>(i)] =
                0.01F * static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * i / rate));
    for (int i = 0; i < 48; ++i)
        for (auto& channel : in)
            std::swap(channel[static_cast<std::size_t>(i)], channel[static_cast<std::size_t>(rate / 10 + i)]);
    const LevelAdjustment level{20.0, -1.0, true};
    const auto settling = static_cast<int>(TruePeakLimiter::settlingFrames(level, rate));
    ASSERT_LT(settling, rate);
    TruePeakLimiter first(level, 2, rate);
    const auto whole = run(first, in, 1000);
    for (int start : {rate / 10 + 48, rate / 10 + 10}) {
        std::vector<std::vector<float>> later;
        for (const auto& channel : in)
            later.emplace_back(channel.begin() + start, channel.end());
        TruePeakLimiter second(level, 2, rate);
        const auto out = run(second, later, 777);
        for (std::size_t c = 0; c < 2; ++c)
            for (int i = start + settling; i < frames; ++i)
                ASSERT_EQ(out[c][static_cast<std::size_t>(i - start)], whole[c][static_cast<std::size_t>(i)])
                    << "start " << start << ", frame " << i;
    }
    // And back to exactly the plain gain.
    EXPECT_EQ(whole[0][static_cast<std::size_t>(frames - 1)], in[0][static_cast<std::size_t>(frames - 1)] * 10.0F);
}

} // namespace
