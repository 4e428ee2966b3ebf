#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace media::detail {

namespace {

// Taps of each interpolation filter: enough that its estimate of a peak between
// samples stays within a few hundredths of a dB of the true one.
constexpr int interpolationTaps = 12;
// How far ahead the gain starts to fall before a peak, and how fast it comes back.
constexpr double lookAheadSeconds = 0.005;
constexpr double releaseSeconds = 0.05;
// The limiter aims this much below the ceiling, for the small error of its
// own estimate and for what the gain's own movement adds between samples.
constexpr double marginDb = 0.2;

// Gain 1 in the limiter's units.
constexpr std::int64_t unity = std::int64_t{1} << 24;

double dbToLinear(double db) { return std::pow(10.0, db / 20.0); }

int windowOf(int sampleRate) { return std::max(8, static_cast<int>(std::lround(lookAheadSeconds * sampleRate))); }

double keepOf(int sampleRate) { return std::exp(-1.0 / (releaseSeconds * sampleRate)); }

// One frame of release: the distance below 1 shrinks by its share, and by at
// least one unit, so that the gain gets back to exactly 1.
std::int64_t released(std::int64_t gain, double keep)
{
    return unity - static_cast<std::int64_t>(std::floor(static_cast<double>(unity - gain) * keep));
}

// A windowed sinc that interpolates the point `offset` of the way from one sample to the next.
std::vector<float> interpolationPhase(double offset)
{
    std::vector<float> taps(interpolationTaps);
    double sum = 0;
    const int half = interpolationTaps / 2;
    for (int i = 0; i < interpolationTaps; ++i) {
        const double x = offset - static_cast<double>(i - half + 1);
        const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * x / (half + 1));
        taps[static_cast<std::size_t>(i)] = static_cast<float>(sinc * w);
        sum += sinc * w;
    }
    for (float& t : taps)
        t = static_cast<float>(t / sum);
    return taps;
}

} // namespace

TruePeakLimiter::TruePeakLimiter(const LevelAdjustment& level, int channels, int sampleRate)
    : gain_(static_cast<float>(dbToLinear(level.gainDb))),
      limit_(level.limit),
      ceiling_(dbToLinear(level.ceilingDb - marginDb)),
      channels_(channels),
      window_(windowOf(sampleRate)),
      taps_(interpolationTaps),
      keep_(keepOf(sampleRate)),
      pending_(static_cast<std::size_t>(channels)),
      released_(static_cast<std::size_t>(window_), unity),
      releasedSum_(window_ * unity),
      lastReleased_(unity),
      out_(static_cast<std::size_t>(channels))
{
    for (int k = 1; k < 4; ++k)
        phases_.push_back(interpolationPhase(k / 4.0));
    // A window of silence before the first frame, so that the smoothing
    // starts from gains that already see the first frames' peaks.
    neededCount_ = heldCount_ = base_ = -(window_ - 1);
    for (auto& v : pending_)
        v.assign(static_cast<std::size_t>(window_ - 1), 0.0F);
}

std::int64_t TruePeakLimiter::lookAheadFrames(const LevelAdjustment& level, int sampleRate)
{
    return level.limit ? windowOf(sampleRate) + interpolationTaps / 2 : 0;
}

std::int64_t TruePeakLimiter::settlingFrames(const LevelAdjustment& level, int sampleRate)
{
    if (!level.limit)
        return 0;
    // The longest release, from gain 0 back to 1, and the windows its first frames look through.
    const double keep = keepOf(sampleRate);
    std::int64_t frames = 2 * (windowOf(sampleRate) + interpolationTaps);
    for (std::int64_t gain = 0; gain < unity; gain = released(gain, keep))
        ++frames;
    return frames;
}

double TruePeakLimiter::peakAt(std::int64_t index) const
{
    const int half = taps_ / 2;
    double peak = 0;
    for (int c = 0; c < channels_; ++c) {
        const std::vector<float>& v = pending_[static_cast<std::size_t>(c)];
        const auto sample = [&](std::int64_t absolute) -> float {
            if (absolute < 0 || absolute >= received_ || absolute < base_)
                return 0.0F;
            return v[static_cast<std::size_t>(absolute - base_)];
        };
        const std::int64_t n = index;
        peak = std::max(peak, static_cast<double>(std::fabs(sample(n))));
        for (const std::vector<float>& phase : phases_) {
            float sum = 0;
            for (int i = 0; i < taps_; ++i)
                sum += phase[static_cast<std::size_t>(i)] * sample(n + i - half + 1);
            peak = std::max(peak, static_cast<double>(std::fabs(sum)));
        }
    }
    return peak;
}

void TruePeakLimiter::emit(std::size_t count, const Sink& sink)
{
    if (count == 0)
        return;
    std::vector<const float*> planes(static_cast<std::size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        planes[static_cast<std::size_t>(c)] = out_[static_cast<std::size_t>(c)].data();
    sink(planes.data(), static_cast<int>(count));
    for (auto& o : out_)
        o.clear();
    outGains_.clear();
}

void TruePeakLimiter::hold(const Sink& sink)
{
    while (!windowMin_.empty() && windowMin_.front().first < heldCount_)
        windowMin_.pop_front();
    const std::int64_t held = windowMin_.empty() ? unity : windowMin_.front().second;
    const std::int64_t gain = std::min(held, released(lastReleased_, keep_));
    lastReleased_ = gain;
    // Smoothed over the window: each frame the average covers had its own
    // window reach this one, so the average is never above what this frame needs.
    std::int64_t& slot = released_[static_cast<std::size_t>(((heldCount_ % window_) + window_) % window_)];
    releasedSum_ += gain - slot;
    slot = gain;
    const auto smoothed =
        static_cast<float>(static_cast<double>(releasedSum_) / (static_cast<double>(window_) * unity));
    if (heldCount_ >= 0) {
        const auto at = static_cast<std::size_t>(heldCount_ - base_);
        for (int c = 0; c < channels_; ++c)
            out_[static_cast<std::size_t>(c)].push_back(pending_[static_cast<std::size_t>(c)][at] * smoothed);
        outGains_.push_back(static_cast<float>(static_cast<double>(gain) / unity));
    }
    ++heldCount_;
    if (out_[0].size() >= 4096)
        emit(out_[0].size(), sink);
}

void TruePeakLimiter::advance(bool ending, const Sink& sink)
{
    const int half = taps_ / 2;
    // Gain needed by each frame whose neighbours for the interpolation are in;
    // each one completes the look-ahead window of the frame a window before it.
    while (neededCount_ < received_ && (ending || neededCount_ + half < received_)) {
        const double peak = peakAt(neededCount_);
        const std::int64_t needed =
            peak > ceiling_ ? static_cast<std::int64_t>(std::floor(ceiling_ / peak * unity)) : unity;
        while (!windowMin_.empty() && windowMin_.back().second >= needed)
            windowMin_.pop_back();
        windowMin_.emplace_back(neededCount_, needed);
        ++neededCount_;
        if (neededCount_ - window_ >= heldCount_)
            hold(sink);
    }
    // Past the end nothing needs lowering.
    if (ending)
        while (heldCount_ < received_)
            hold(sink);
    emit(out_[0].size(), sink);
    // Keep the frames still to go out, and the few before them that the interpolation reads.
    const std::int64_t keepFrom = std::max<std::int64_t>(base_, std::min(heldCount_, neededCount_ - half + 1));
    if (keepFrom > base_) {
        for (auto& v : pending_)
            v.erase(v.begin(), v.begin() + (keepFrom - base_));
        base_ = keepFrom;
    }
}

void TruePeakLimiter::process(const float* const* planes, int frames, const Sink& sink)
{
    if (frames <= 0)
        return;
    if (!limit_) {
        for (int c = 0; c < channels_; ++c) {
            std::vector<float>& o = out_[static_cast<std::size_t>(c)];
            o.resize(static_cast<std::size_t>(frames));
            for (int i = 0; i < frames; ++i)
                o[static_cast<std::size_t>(i)] = planes[c][i] * gain_;
        }
        emit(static_cast<std::size_t>(frames), sink);
        return;
    }
    for (int c = 0; c < channels_; ++c) {
        std::vector<float>& v = pending_[static_cast<std::size_t>(c)];
        for (int i = 0; i < frames; ++i)
            v.push_back(planes[c][i] * gain_);
    }
    received_ += frames;
    advance(false, sink);
}

void TruePeakLimiter::finish(const Sink& sink)
{
    if (limit_)
        advance(true, sink);
}

} // namespace media::detail
