#include "LoudnessMeter.h"

#include "MediaError.h"
#include "detail/Ebur128State.h"
#include "detail/PcmConversion.h"
#include "detail/ReadableSamples.h"
#include "detail/SegmentedLoudness.h"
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

// Segments measured at once: each meter keeps 3 s of every channel in doubles
// beside its segment's frames, and four keep up with the decoder.
constexpr int segmentThreads = 4;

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

// One stream of 32-bit float interleaved frames at one rate and layout,
// measured side by side: the true peak in chunks of a second, each with the
// frames before it that its interpolation reads, and the loudness and
// loudness range in segments that hold those chunks. The figures come out
// the same whatever the number of threads.
class ChunkedMeter {
public:
    ChunkedMeter(int rate, const ChannelLayout& layout, MeterPool& peaks, MeterPool& segments)
        : channels_(static_cast<std::size_t>(layout.channels())), peaks_(peaks), segments_(segments),
          chunk_(std::max(static_cast<std::size_t>(rate), detail::TruePeakSearch::history)), peak_(rate, layout.channels()),
          loudness_(rate, layout)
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
        while (nextSegment_ * loudness_.segmentFrames() < received_)
            measureSegment();
    }

    void collect(std::vector<ebur128_state*>& integrated, std::vector<ebur128_state*>& range) const
    {
        loudness_.collect(integrated, range);
    }
    // dBTP as a linear peak, 0 for silence.
    double peak() const { return peak_.peak(); }

private:
    // A chunk's frames, after the lead of frames before it that the true-peak search reads.
    struct Chunk {
        std::shared_ptr<const std::vector<float>> data;
        std::size_t lead;
        // Its own frames' place in the stream.
        std::int64_t first;
        std::int64_t end;
    };

    void measureHeld()
    {
        // held_ is [lead, chunk): the frames before the chunk, then its own.
        auto data = std::make_shared<const std::vector<float>>(std::move(held_));
        const std::size_t lead = lead_;
        const std::size_t frames = data->size() / channels_;
        detail::TruePeakSearch* peak = &peak_;
        peaks_.run([=] { peak->measure(data->data(), lead, frames); });
        const std::int64_t first = received_;
        received_ += static_cast<std::int64_t>(frames - lead);
        chunks_.push_back({data, lead, first, received_});
        while ((nextSegment_ + 1) * loudness_.segmentFrames() + loudness_.reachFrames() <= received_)
            measureSegment();
        lead_ = std::min(detail::TruePeakSearch::history, frames);
        held_.reserve((chunk_ + lead_) * channels_);
        held_.assign(data->end() - static_cast<std::ptrdiff_t>(lead_ * channels_), data->end());
        inChunk_ = 0;
    }

    // Hands the next segment, as much of what it reads as there is, to its pool.
    void measureSegment()
    {
        const std::int64_t from = nextSegment_ * loudness_.segmentFrames();
        const std::int64_t to = std::min(received_, from + loudness_.segmentFrames() + loudness_.reachFrames());
        std::vector<Chunk> used;
        std::vector<detail::SegmentedLoudness::Piece> pieces;
        for (const Chunk& chunk : chunks_) {
            const std::int64_t first = std::max(from, chunk.first);
            const std::int64_t last = std::min(to, chunk.end);
            if (first >= last)
                continue;
            used.push_back(chunk);
            const std::size_t at = chunk.lead + static_cast<std::size_t>(first - chunk.first);
            pieces.push_back({chunk.data->data() + at * channels_, static_cast<std::size_t>(last - first)});
        }
        detail::SegmentedLoudness* loudness = &loudness_;
        const auto segment = static_cast<std::size_t>(nextSegment_);
        segments_.run([loudness, segment, used, pieces] { loudness->measure(segment, pieces); });
        ++nextSegment_;
        // What the segments to come read starts at the next one's first frame.
        const std::int64_t kept = nextSegment_ * loudness_.segmentFrames();
        while (!chunks_.empty() && chunks_.front().end <= kept)
            chunks_.pop_front();
    }

    std::size_t channels_;
    MeterPool& peaks_;
    MeterPool& segments_;
    std::size_t chunk_;
    detail::TruePeakSearch peak_;
    detail::SegmentedLoudness loudness_;
    std::vector<float> held_;
    std::size_t lead_ = 0;
    std::size_t inChunk_ = 0;
    // The chunks the next segment reads, and the frames handed on so far.
    std::deque<Chunk> chunks_;
    std::int64_t received_ = 0;
    std::int64_t nextSegment_ = 0;
};

// The figures of audio measured by one or more meters in turn, as one whole.
LoudnessFigures figuresOf(const std::vector<const ChunkedMeter*>& meters)
{
    LoudnessFigures f{std::nullopt, -std::numeric_limits<double>::infinity(), 0};
    if (meters.empty())
        return f;
    std::vector<ebur128_state*> integratedStates;
    std::vector<ebur128_state*> rangeStates;
    double peak = 0;
    for (const ChunkedMeter* meter : meters) {
        meter->collect(integratedStates, rangeStates);
        peak = std::max(peak, meter->peak());
    }
    double integrated = 0;
    if (!integratedStates.empty()
        && ebur128_loudness_global_multiple(integratedStates.data(), integratedStates.size(), &integrated)
               == EBUR128_SUCCESS
        && std::isfinite(integrated))
        f.integrated = integrated;
    if (peak > 0)
        f.truePeak = 20.0 * std::log10(peak);
    double range = 0;
    if (!rangeStates.empty()
        && ebur128_loudness_range_multiple(rangeStates.data(), rangeStates.size(), &range) == EBUR128_SUCCESS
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
    std::optional<MeterPool> segments;

    std::unique_ptr<ChunkedMeter> meter(int rate, const ChannelLayout& layout)
    {
        if (!peaks) {
            peaks.emplace(threads);
            segments.emplace(std::min(threads, segmentThreads));
        }
        return std::make_unique<ChunkedMeter>(rate, layout, *peaks, *segments);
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
        d.segments->wait();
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
