#include "LoudnessMeter.h"

#include "MediaError.h"
#include "detail/PcmConversion.h"
#include "detail/ReadableSamples.h"

#include <ebur128.h>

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

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using StatePtr = std::unique_ptr<ebur128_state, StateDeleter>;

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

void addFrames(ebur128_state* state, const float* interleaved, std::size_t frames)
{
    if (frames > 0 && ebur128_add_frames_float(state, interleaved, frames) != EBUR128_SUCCESS)
        throw MediaError(R::noMemory);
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

// One stream of 32-bit float interleaved frames at one rate and layout,
// measured in chunks of a fixed length side by side. Each chunk's states see
// the audio before it as well: its gating blocks (400 ms every 100 ms) and
// short-term windows (3 s every second) then end exactly where one meter
// over the whole stream would end them, so every block is counted once and
// the states combine into the whole's figures. The chunks are the same
// whatever the number of threads, so the figures are too.
class ChunkedMeter {
public:
    ChunkedMeter(int rate, const ChannelLayout& layout, MeterPool& pool)
        : rate_(rate), layout_(layout), channels_(static_cast<std::size_t>(layout.channels())), pool_(pool),
          // Blocks fall on the chunks' edges only when 100 ms is a whole number of frames.
          chunk_(rate % 10 == 0 ? static_cast<std::size_t>(rate) * chunkSeconds : 0),
          blockLead_(static_cast<std::size_t>(rate) * 3 / 10),
          windowLead_(static_cast<std::size_t>(rate) * 2)
    {
    }

    void add(const float* interleaved, std::size_t frames)
    {
        if (!chunk_) {
            // One pair of states over the whole stream, on the caller's thread.
            if (states_.empty()) {
                auto chunk = std::make_unique<Chunk>();
                chunk->blocks = newState(rate_, layout_, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
                chunk->windows = newState(rate_, layout_, EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
                states_.push_back(std::move(chunk));
            }
            addFrames(states_.front()->blocks.get(), interleaved, frames);
            addFrames(states_.front()->windows.get(), interleaved, frames);
            return;
        }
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

    // Measures what is held; call once after the last frames, then wait for the pool.
    void finish()
    {
        if (chunk_ ? inChunk_ > 0 || states_.empty() : states_.empty())
            measureHeld();
    }

    std::vector<ebur128_state*> blocks() const { return collect(&Chunk::blocks); }
    std::vector<ebur128_state*> windows() const { return collect(&Chunk::windows); }

private:
    static constexpr std::size_t chunkSeconds = 5;

    struct Chunk {
        StatePtr blocks;  // integrated loudness and true peak
        StatePtr windows; // loudness range
    };

    std::vector<ebur128_state*> collect(StatePtr Chunk::*which) const
    {
        std::vector<ebur128_state*> states;
        for (const auto& chunk : states_)
            states.push_back(((*chunk).*which).get());
        return states;
    }

    void measureHeld()
    {
        // held_ is [lead, chunk): the lead of the window states, then the chunk's own frames.
        auto data = std::make_shared<std::vector<float>>(std::move(held_));
        const std::size_t lead = lead_;
        const std::size_t blockLead = std::min(lead, blockLead_);
        auto chunk = std::make_unique<Chunk>();
        Chunk* slot = chunk.get();
        states_.push_back(std::move(chunk));
        const int rate = rate_;
        const ChannelLayout layout = layout_;
        const std::size_t channels = channels_;
        pool_.run([=] {
            const std::size_t frames = data->size() / channels;
            slot->blocks = newState(rate, layout, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
            addFrames(slot->blocks.get(), data->data() + (lead - blockLead) * channels, frames - (lead - blockLead));
            slot->windows = newState(rate, layout, EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
            addFrames(slot->windows.get(), data->data(), frames);
        });
        // The next chunk starts with the end of this one as its lead.
        const std::size_t frames = data->size() / channels_;
        lead_ = std::min(windowLead_, frames);
        held_.assign(data->end() - static_cast<std::ptrdiff_t>(lead_ * channels_), data->end());
        inChunk_ = 0;
    }

    int rate_;
    ChannelLayout layout_;
    std::size_t channels_;
    MeterPool& pool_;
    std::size_t chunk_;
    std::size_t blockLead_;
    std::size_t windowLead_;
    std::vector<float> held_;
    std::size_t lead_ = 0;
    std::size_t inChunk_ = 0;
    std::vector<std::unique_ptr<Chunk>> states_;
};

// The figures of audio measured by one or more meters in turn, as one whole.
LoudnessFigures figuresOf(std::vector<ebur128_state*> states, std::vector<ebur128_state*> windows)
{
    LoudnessFigures f{std::nullopt, -std::numeric_limits<double>::infinity(), 0};
    if (states.empty())
        return f;
    double integrated = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &integrated) == EBUR128_SUCCESS
        && std::isfinite(integrated))
        f.integrated = integrated;
    double peak = 0;
    for (ebur128_state* state : states)
        for (unsigned c = 0; c < state->channels; ++c) {
            double channelPeak = 0;
            if (ebur128_true_peak(state, c, &channelPeak) == EBUR128_SUCCESS)
                peak = std::max(peak, channelPeak);
        }
    if (peak > 0)
        f.truePeak = 20.0 * std::log10(peak);
    double range = 0;
    if (ebur128_loudness_range_multiple(windows.data(), windows.size(), &range) == EBUR128_SUCCESS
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
    // Last, so that it is gone, its jobs with it, before the meters they write into.
    std::optional<MeterPool> pool;

    std::unique_ptr<ChunkedMeter> meter(int rate, const ChannelLayout& layout)
    {
        if (!pool)
            pool.emplace(threads);
        return std::make_unique<ChunkedMeter>(rate, layout, *pool);
    }

    void addOutput(const std::uint8_t* const* planes, int frames)
    {
        output->add(reinterpret_cast<const float*>(planes[0]), static_cast<std::size_t>(frames));
    }
};

LoudnessMeter::LoudnessMeter(int outputRate, int outputChannels, int threads)
    : impl_(std::make_unique<Impl>(threads))
{
    impl_->outputSpec = floatSpec(outputRate, ChannelLayout::standard(outputChannels));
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
        d.outputIsSource = sourceFloat == d.outputSpec;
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
        if (!d.sourceSpec || !(floatSpec(d.sourceSpec->sampleRate, d.sourceSpec->layout) == sourceFloat))
            d.sources.push_back(d.meter(spec.sampleRate, spec.layout));
        d.sourceSpec = spec;
    }

    const auto measure = [&](const std::uint8_t* const* planes, int n) {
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
    for (auto& meter : d.sources)
        meter->finish();
    if (d.output)
        d.output->finish();
    if (d.pool)
        d.pool->wait();
}

LoudnessFigures LoudnessMeter::source() const
{
    std::vector<ebur128_state*> blocks, windows;
    for (const auto& meter : impl_->sources) {
        for (ebur128_state* state : meter->blocks())
            blocks.push_back(state);
        for (ebur128_state* state : meter->windows())
            windows.push_back(state);
    }
    return figuresOf(blocks, windows);
}

LoudnessFigures LoudnessMeter::output() const
{
    if (impl_->outputIsSource || !impl_->output)
        return source();
    std::vector<ebur128_state*> blocks = impl_->output->blocks(), windows = impl_->output->windows();
    if (impl_->firstSourceIsOutput) {
        for (ebur128_state* state : impl_->sources.front()->blocks())
            blocks.push_back(state);
        for (ebur128_state* state : impl_->sources.front()->windows())
            windows.push_back(state);
    }
    return figuresOf(blocks, windows);
}

} // namespace media
