#include "LoudnessMeter.h"

#include "MediaError.h"
#include "detail/Ebur128State.h"
#include "detail/PcmConversion.h"
#include "detail/ReadableSamples.h"
#include "detail/TruePeakLimiter.h"
#include "detail/TruePeakSearch.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace media {

namespace {

using R = FailureReason;

using StatePtr = detail::Ebur128State;
using detail::addFrames;

// Where each channel counts in the sum: the surrounds weigh 1.41, the LFE not at
// all, every other channel 1. Channels without known positions all count 1.
int weightOf(std::uint64_t speakerBit)
{
    using namespace speaker;
    switch (speakerBit) {
    case frontLeft: return EBUR128_LEFT;
    case frontRight: return EBUR128_RIGHT;
    case frontCenter: return EBUR128_CENTER;
    case lowFrequency: return EBUR128_UNUSED;
    case backLeft:
    case sideLeft: return EBUR128_LEFT_SURROUND;
    case backRight:
    case sideRight: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_Mp000;
    }
}

StatePtr newState(int rate, const ChannelLayout& layout, int mode)
{
    StatePtr state(ebur128_init(static_cast<unsigned>(layout.channels()), static_cast<unsigned long>(rate), mode));
    if (!state)
        throw MediaError(R::noMemory);
    std::uint64_t mask = layout.mask();
    for (unsigned c = 0; c < static_cast<unsigned>(layout.channels()); ++c) {
        int weight = EBUR128_Mp000;
        if (layout.hasPositions() && mask != 0) {
            const std::uint64_t bit = mask & (~mask + 1);
            weight = weightOf(bit);
            mask &= ~bit;
        } else if (layout.channels() == 1) {
            weight = EBUR128_LEFT;
        }
        ebur128_set_channel(state.get(), c, weight);
    }
    return state;
}

// Runs measuring jobs on threads of its own, at most a few ahead of the caller,
// so that memory stays bounded whatever the track's length.
class MeterPool {
public:
    explicit MeterPool(int threads) : limit_(static_cast<std::size_t>(std::max(threads, 1)) + 1)
    {
        for (int i = 0; i < std::max(threads, 1); ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~MeterPool()
    {
        {
            // Jobs not started are dropped: the measurement is being abandoned.
            std::lock_guard lock(mutex_);
            closing_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void run(std::function<void()> job)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return jobs_.size() + busy_ < limit_; });
        jobs_.push_back(std::move(job));
        wake_.notify_one();
    }
    // Waits for every job; throws the first failure of one.
    void wait()
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
            lock.unlock();
            try {
                job();
            } catch (...) {
                std::lock_guard failed(mutex_);
                if (!failure_)
                    failure_ = std::current_exception();
            }
            lock.lock();
            --busy_;
            room_.notify_all();
        }
    }

    std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::deque<std::function<void()>> jobs_;
    std::size_t busy_ = 0;
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// One stream of 32-bit float interleaved frames at one rate and layout. Its
// loudness and loudness range come from one meter that takes every frame in
// order, on a thread of its own (K-weighting is cheap); the true peak is
// searched for in chunks of a second side by side, each with the frames
// before it that its interpolation reads, and comes out as that one meter's
// would, whatever the number of threads.
class ChunkedMeter {
public:
    ChunkedMeter(int rate, const ChannelLayout& layout, MeterPool& peaks, MeterPool& inOrder)
        : channels_(static_cast<std::size_t>(layout.channels())), peaks_(peaks), inOrder_(inOrder),
          chunk_(std::max(static_cast<std::size_t>(rate), detail::TruePeakSearch::history)), peak_(rate, layout.channels()),
          loudness_(newState(rate, layout, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM))
    {
    }

    void add(const float* interleaved, std::size_t frames)
    {
        while (frames > 0) {
            const std::size_t n = std::min(chunk_ - inChunk_, frames);
            held_.insert(held_.end(), interleaved, interleaved + n * channels_);
            inChunk_ += n;
            interleaved += n * channels_;
            frames -= n;
            if (inChunk_ == chunk_)
                measureHeld();
        }
    }

    // Measures what is held; call once after the last frames, then wait for the pools.
    void finish()
    {
        if (inChunk_ > 0)
            measureHeld();
    }

    ebur128_state* loudness() const { return loudness_.get(); }
    // dBTP as a linear peak, 0 for silence.
    double peak() const { return peak_.peak(); }

private:
    void measureHeld()
    {
        // held_ is [lead, chunk): the frames before the chunk, then its own.
        auto data = std::make_shared<const std::vector<float>>(std::move(held_));
        const std::size_t lead = lead_;
        const std::size_t frames = data->size() / channels_;
        detail::TruePeakSearch* peak = &peak_;
        peaks_.run([=] { peak->measure(data->data(), lead, frames); });
        ebur128_state* loudness = loudness_.get();
        const std::size_t channels = channels_;
        inOrder_.run([=] { addFrames(loudness, data->data() + lead * channels, frames - lead); });
        lead_ = std::min(detail::TruePeakSearch::history, frames);
        held_.reserve((chunk_ + lead_) * channels_);
        held_.assign(data->end() - static_cast<std::ptrdiff_t>(lead_ * channels_), data->end());
        inChunk_ = 0;
    }

    std::size_t channels_;
    MeterPool& peaks_;
    MeterPool& inOrder_;
    std::size_t chunk_;
    detail::TruePeakSearch peak_;
    StatePtr loudness_;
    std::vector<float> held_;
    std::size_t lead_ = 0;
    std::size_t inChunk_ = 0;
};

// The figures of audio measured by one or more meters in turn, as one whole.
LoudnessFigures figuresOf(const std::vector<const ChunkedMeter*>& meters)
{
    LoudnessFigures f{std::nullopt, -std::numeric_limits<double>::infinity(), 0};
    if (meters.empty())
        return f;
    std::vector<ebur128_state*> states;
    double peak = 0;
    for (const ChunkedMeter* meter : meters) {
        states.push_back(meter->loudness());
        peak = std::max(peak, meter->peak());
    }
    double integrated = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &integrated) == EBUR128_SUCCESS
        && std::isfinite(integrated))
        f.integrated = integrated;
    if (peak > 0)
        f.truePeak = 20.0 * std::log10(peak);
    double range = 0;
    if (ebur128_loudness_range_multiple(states.data(), states.size(), &range) == EBUR128_SUCCESS
        && std::isfinite(range))
        f.range = range;
    return f;
}

detail::PcmSpec floatSpec(int rate, const ChannelLayout& layout) { return {AV_SAMPLE_FMT_FLT, rate, layout}; }

} // namespace

struct LoudnessMeter::Impl {
    explicit Impl(int threads) : threads(threads) {}

    detail::PcmSpec outputSpec;
    // Made from the first buffer, which names the track's own rate and layout;
    // a track that changes its format on the way gets a source meter for each
    // stretch, and their states are combined.
    std::vector<std::unique_ptr<ChunkedMeter>> sources;
    std::optional<detail::PcmSpec> sourceSpec;
    std::unique_ptr<ChunkedMeter> output;
    // The source as floats, and the output's folding and resampling; none when
    // the source already is what they would make.
    std::optional<detail::PcmConversion> toFloat;
    std::optional<detail::PcmConversion> toOutput;
    bool outputIsSource = false;
    bool firstSourceIsOutput = false;
    std::vector<std::uint8_t> scratch;
    int threads;
    // With a level, the output is measured as the writers will make it: after
    // the gain and the limiter, which act on planes of their own.
    std::optional<detail::TruePeakLimiter> limiter;
    std::vector<std::vector<float>> planes;
    std::vector<float> limited;
    // Last, so that they are gone, their jobs with them, before the meters those write into.
    std::optional<MeterPool> peaks;
    std::optional<MeterPool> inOrder;

    std::unique_ptr<ChunkedMeter> meter(int rate, const ChannelLayout& layout)
    {
        if (!peaks) {
            peaks.emplace(threads);
            inOrder.emplace(1);
        }
        return std::make_unique<ChunkedMeter>(rate, layout, *peaks, *inOrder);
    }

    void addOutput(const std::uint8_t* const* interleaved, int frames)
    {
        const auto* samples = reinterpret_cast<const float*>(interleaved[0]);
        if (!limiter) {
            output->add(samples, static_cast<std::size_t>(frames));
            return;
        }
        const std::size_t channels = planes.size();
        std::vector<const float*> in(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            planes[c].resize(static_cast<std::size_t>(frames));
            for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i)
                planes[c][i] = samples[i * channels + c];
            in[c] = planes[c].data();
        }
        limiter->process(in.data(), frames, [this](const float* const* p, int n) { addLimited(p, n); });
    }

    void addLimited(const float* const* limitedPlanes, int frames)
    {
        const std::size_t channels = planes.size();
        limited.resize(static_cast<std::size_t>(frames) * channels);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i)
                limited[i * channels + c] = limitedPlanes[c][i];
        output->add(limited.data(), static_cast<std::size_t>(frames));
    }
};

LoudnessMeter::LoudnessMeter(int outputRate, int outputChannels, int threads,
                             const std::optional<LevelAdjustment>& level)
    : impl_(std::make_unique<Impl>(threads))
{
    impl_->outputSpec = floatSpec(outputRate, ChannelLayout::standard(outputChannels));
    if (level) {
        impl_->limiter.emplace(*level, outputChannels, outputRate);
        impl_->planes.resize(static_cast<std::size_t>(outputChannels));
    }
}

LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const SampleBuffer& buffer)
{
    Impl& d = *impl_;
    const SampleBuffer::Impl& b = buffer.impl();
    if (b.frames <= 0)
        return;
    if (b.frames > INT_MAX)
        throw MediaError(R::conversionFailed, "unreadable sample buffer");
    const int frames = static_cast<int>(b.frames);
    detail::PcmSpec spec;
    const std::uint8_t* data = detail::readableSamples(b, spec, d.scratch);
    const detail::PcmSpec sourceFloat = floatSpec(spec.sampleRate, spec.layout);
    if (!d.sourceSpec) {
        // The output keeps the track's own layout where it keeps its count, as the writers do.
        if (spec.channels() == d.outputSpec.channels())
            d.outputSpec.layout = spec.layout;
        d.outputIsSource = !d.limiter && sourceFloat == d.outputSpec;
        if (!d.outputIsSource)
            d.output = d.meter(d.outputSpec.sampleRate, d.outputSpec.layout);
    }
    if (!d.sourceSpec || !(*d.sourceSpec == spec)) {
        if (d.outputIsSource && d.sourceSpec) {
            // The first source meter measured the output so far; from here it has a meter of its own.
            d.outputIsSource = false;
            d.firstSourceIsOutput = true;
            d.output = d.meter(d.outputSpec.sampleRate, d.outputSpec.layout);
        }
        if (d.toOutput)
            d.toOutput->flush([&](const std::uint8_t* const* p, int m) { d.addOutput(p, m); });
        d.toOutput.reset();
        d.toFloat.reset();
        if (!d.outputIsSource && !(sourceFloat == d.outputSpec))
            d.toOutput.emplace(sourceFloat, d.outputSpec);
        if (!(spec == sourceFloat))
            d.toFloat.emplace(spec, sourceFloat);
        if (!d.limiter && (!d.sourceSpec || !(floatSpec(d.sourceSpec->sampleRate, d.sourceSpec->layout) == sourceFloat)))
            d.sources.push_back(d.meter(spec.sampleRate, spec.layout));
        d.sourceSpec = spec;
    }

    const auto measure = [&](const std::uint8_t* const* planes, int n) {
        if (!d.limiter)
            d.sources.back()->add(reinterpret_cast<const float*>(planes[0]), static_cast<std::size_t>(n));
        if (!d.outputIsSource && !d.toOutput)
            d.addOutput(planes, n);
        if (d.toOutput)
            d.toOutput->convert(planes, n, [&](const std::uint8_t* const* p, int m) { d.addOutput(p, m); });
    };
    const std::uint8_t* planes[] = {data};
    if (d.toFloat)
        d.toFloat->convert(planes, frames, measure);
    else
        measure(planes, frames);
}

void LoudnessMeter::finish()
{
    Impl& d = *impl_;
    if (d.toOutput)
        d.toOutput->flush([&](const std::uint8_t* const* p, int m) { d.addOutput(p, m); });
    if (d.limiter && d.output)
        d.limiter->finish([&](const float* const* p, int n) { d.addLimited(p, n); });
    for (auto& meter : d.sources)
        meter->finish();
    if (d.output)
        d.output->finish();
    if (d.peaks) {
        d.peaks->wait();
        d.inOrder->wait();
    }
}

LoudnessFigures LoudnessMeter::source() const
{
    std::vector<const ChunkedMeter*> meters;
    for (const auto& meter : impl_->sources)
        meters.push_back(meter.get());
    return figuresOf(meters);
}

LoudnessFigures LoudnessMeter::output() const
{
    if (impl_->outputIsSource || !impl_->output)
        return source();
    std::vector<const ChunkedMeter*> meters{impl_->output.get()};
    if (impl_->firstSourceIsOutput)
        meters.push_back(impl_->sources.front().get());
    return figuresOf(meters);
}

} // namespace media
