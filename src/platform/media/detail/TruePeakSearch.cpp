#include "TruePeakSearch.h"

#include "Ebur128State.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace media::detail {

namespace {

// Frames a screened block holds: small enough that a loud moment spares most
// of its neighbours, large enough that the history libebur128 reads again
// before each block it measures stays a small share.
constexpr std::size_t blockFrames = 256;

// What rounding may add to a bound, as a share of the largest sample it reads:
// float arithmetic over a few dozen taps errs by a few millionths of it.
constexpr double roundingShare = 1e-4;
// How far the library's figures may stand from the filter's own before it is
// taken as another filter.
constexpr double sameFilterTolerance = 1e-5;

// libebur128's interpolation: 49 taps of a Hann-windowed sinc, in one phase
// per output between two samples (4× below 96 kHz, 2× below 192 kHz, none
// from there: the plain samples). Output p of frame i is the sum over its
// taps of coefficient × sample (i − back).
constexpr int interpolationTaps = 49;

int factorFor(int rate) { return rate < 96000 ? 4 : rate < 192000 ? 2 : 1; }

Ebur128State peakState(int rate, int channels)
{
    Ebur128State state(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                    EBUR128_MODE_TRUE_PEAK));
    if (!state)
        throw MediaError(FailureReason::noMemory);
    // No channel counts towards loudness here, which spares the K-weighting.
    for (unsigned c = 0; c < static_cast<unsigned>(channels); ++c)
        ebur128_set_channel(state.get(), c, EBUR128_UNUSED);
    return state;
}

void raise(std::atomic<double>& highest, double value)
{
    double seen = highest.load();
    while (value > seen && !highest.compare_exchange_weak(seen, value)) {
    }
}

// libebur128's true peak of frames [from, to) after lead, the history before
// them read first.
double measuredByLibrary(ebur128_state* state, int channelCount, const float* interleaved, std::size_t lead,
                         std::size_t from, std::size_t to)
{
    const auto channels = static_cast<std::size_t>(channelCount);
    constexpr std::size_t history = TruePeakSearch::history;
    const std::size_t start = lead + from;
    // The history first, which refills the interpolation's delay line as one
    // meter's would hold it (silence before the stream's start); what that
    // call finds doesn't count.
    if (start >= history) {
        addFrames(state, interleaved + (start - history) * channels, history);
    } else {
        std::vector<float> before(history * channels, 0.0F);
        std::copy(interleaved, interleaved + start * channels, before.end() - static_cast<std::ptrdiff_t>(start * channels));
        addFrames(state, before.data(), history);
    }
    addFrames(state, interleaved + start * channels, to - from);
    double peak = 0;
    for (unsigned c = 0; c < static_cast<unsigned>(channelCount); ++c) {
        double channelPeak = 0;
        if (ebur128_prev_true_peak(state, c, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    return peak;
}

} // namespace

TruePeakSearch::TruePeakSearch(int rate, int channels) : rate_(rate), channels_(channels)
{
    const int factor = factorFor(rate);
    phases_.resize(static_cast<std::size_t>(factor));
    if (factor == 1) {
        phases_[0].push_back({0, 1.0F});
    } else {
        constexpr double almostZero = 0.000001;
        for (int j = 0; j < interpolationTaps; ++j) {
            const double m = j - (interpolationTaps - 1) / 2.0;
            double c = 1.0;
            if (std::fabs(m) > almostZero)
                c = std::sin(m * std::numbers::pi / factor) / (m * std::numbers::pi / factor);
            c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (interpolationTaps - 1)));
            if (std::fabs(c) > almostZero) {
                const auto back = static_cast<std::size_t>(j / factor);
                phases_[static_cast<std::size_t>(j % factor)].push_back({back, static_cast<float>(c)});
                reach_ = std::max(reach_, back);
            }
        }
    }
    tapSum_ = 0;
    for (const std::vector<Tap>& phase : phases_) {
        double sum = 0;
        for (const Tap& tap : phase)
            sum += std::fabs(static_cast<double>(tap.coefficient));
        tapSum_ = std::max(tapSum_, sum);
    }
    // The history must refill libebur128's whole delay line, reach_ + 1 frames.
    screen_ = reach_ < history && sameFilterAsLibrary();
}

float TruePeakSearch::filteredPeak(const float* plane, std::size_t count) const
{
    // Whole blocks, so that the loops have a fixed length the compiler
    // vectorizes; the plane is padded past the stretch's end.
    std::array<float, blockFrames> y{};
    std::array<float, 8> highest{};
    for (const std::vector<Tap>& phase : phases_) {
        y.fill(0.0F);
        for (const Tap& tap : phase) {
            const float* x = plane - tap.back;
            const float c = tap.coefficient;
            for (std::size_t i = 0; i < blockFrames; ++i)
                y[i] += c * x[i];
        }
        // Outputs past the stretch's end belong to no frame of it.
        std::fill(y.begin() + static_cast<std::ptrdiff_t>(count), y.end(), 0.0F);
        for (std::size_t i = 0; i < blockFrames; i += highest.size())
            for (std::size_t k = 0; k < highest.size(); ++k)
                highest[k] = std::max(highest[k], std::fabs(y[i + k]));
    }
    return *std::max_element(highest.begin(), highest.end());
}

bool TruePeakSearch::sameFilterAsLibrary() const
{
    // Noise with full-scale impulses, through libebur128 block by block from
    // silence, against the filter's own peak of each block.
    constexpr std::size_t blocks = 16;
    std::vector<float> plane(history + (blocks + 1) * blockFrames, 0.0F);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < blocks * blockFrames; ++i) {
        seed = seed * 1664525U + 1013904223U;
        float v = static_cast<float>(seed >> 8) / static_cast<float>(1U << 24) * 2.0F - 1.0F;
        if (i % 97 == 0)
            v = i % 2 == 0 ? 1.0F : -1.0F;
        plane[history + i] = v;
    }
    Ebur128State state = peakState(rate_, 1);
    for (std::size_t b = 0; b < blocks; ++b) {
        const float* block = plane.data() + history + b * blockFrames;
        addFrames(state.get(), block, blockFrames);
        double library = 0;
        if (ebur128_prev_true_peak(state.get(), 0, &library) != EBUR128_SUCCESS)
            return false;
        if (std::fabs(library - static_cast<double>(filteredPeak(block, blockFrames))) > sameFilterTolerance)
            return false;
    }
    return true;
}

void TruePeakSearch::measure(const float* interleaved, std::size_t lead, std::size_t frames)
{
    if (frames <= lead)
        return;
    const std::size_t count = frames - lead;
    const auto channels = static_cast<std::size_t>(channels_);
    const std::size_t blocks = (count + blockFrames - 1) / blockFrames;
    // Each channel apart, from history frames before the first, padded to whole blocks.
    const std::size_t stride = history + blocks * blockFrames;
    // Kept from call to call on each thread rather than allocated a chunk at a time.
    thread_local std::vector<float> planes;
    planes.assign(channels * stride, 0.0F);
    for (std::size_t c = 0; c < channels; ++c) {
        float* plane = planes.data() + c * stride;
        for (std::size_t i = 0; i < history + count; ++i)
            if (lead + i >= history)
                plane[i] = interleaved[(lead + i - history) * channels + c];
    }

    struct Candidate {
        double bound;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t from = b * blockFrames;
        const std::size_t n = std::min(blockFrames, count - from);
        double bound = std::numeric_limits<double>::infinity();
        if (screen_) {
            // Every output of the block reads at most reach_ frames before it.
            float largest = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                const float* block = planes.data() + c * stride + history + from;
                for (const float* x = block - reach_; x < block + n; ++x)
                    largest = std::max(largest, std::fabs(*x));
            }
            const double rounding = roundingShare * largest;
            bound = tapSum_ * largest + rounding;
            if (bound > highest_.load()) {
                float filtered = 0;
                for (std::size_t c = 0; c < channels; ++c)
                    filtered = std::max(filtered, filteredPeak(planes.data() + c * stride + history + from, n));
                bound = std::min(bound, static_cast<double>(filtered) + rounding);
            }
        }
        candidates.push_back({bound, from, from + n});
    }
    // The loudest first: once one is measured, most of the rest can't beat it.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.bound > b.bound; });
    Ebur128State state;
    for (const Candidate& candidate : candidates) {
        if (candidate.bound <= highest_.load())
            break;
        if (!state)
            state = peakState(rate_, channels_);
        raise(highest_, measuredByLibrary(state.get(), channels_, interleaved, lead, candidate.from, candidate.to));
    }
}

} // namespace media::detail
