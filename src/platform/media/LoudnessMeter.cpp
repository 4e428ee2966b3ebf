#include "LoudnessMeter.h"

#include "MediaError.h"
#include "detail/PcmConversion.h"
#include "detail/ReadableSamples.h"

#include <ebur128.h>

#include <bit>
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

// One meter: 32-bit float interleaved frames at one rate and layout.
class Meter {
public:
    Meter(int rate, const ChannelLayout& layout)
        : state_(ebur128_init(static_cast<unsigned>(layout.channels()), static_cast<unsigned long>(rate),
                              EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM))
    {
        if (!state_)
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
            ebur128_set_channel(state_.get(), c, weight);
        }
    }

    void add(const float* interleaved, int frames)
    {
        if (frames > 0 && ebur128_add_frames_float(state_.get(), interleaved, static_cast<std::size_t>(frames))
                              != EBUR128_SUCCESS)
            throw MediaError(R::noMemory);
    }

    ebur128_state* state() const { return state_.get(); }

private:
    StatePtr state_;
};

// The figures of audio measured by one or more meters in turn, as one whole.
LoudnessFigures figuresOf(std::vector<ebur128_state*> states)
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
    if (ebur128_loudness_range_multiple(states.data(), states.size(), &range) == EBUR128_SUCCESS
        && std::isfinite(range))
        f.range = range;
    return f;
}

detail::PcmSpec floatSpec(int rate, const ChannelLayout& layout) { return {AV_SAMPLE_FMT_FLT, rate, layout}; }

} // namespace

struct LoudnessMeter::Impl {
    detail::PcmSpec outputSpec;
    // Made from the first buffer, which names the track's own rate and layout;
    // a track that changes its format on the way gets a source meter for each
    // stretch, and their states are combined.
    std::vector<Meter> sources;
    std::optional<detail::PcmSpec> sourceSpec;
    std::optional<Meter> output;
    // The source as floats, and the output's folding and resampling; none when
    // the source already is what they would make.
    std::optional<detail::PcmConversion> toFloat;
    std::optional<detail::PcmConversion> toOutput;
    bool outputIsSource = false;
    bool firstSourceIsOutput = false;
    std::vector<std::uint8_t> scratch;

    void addOutput(const std::uint8_t* const* planes, int frames)
    {
        output->add(reinterpret_cast<const float*>(planes[0]), frames);
    }
};

LoudnessMeter::LoudnessMeter(int outputRate, int outputChannels) : impl_(std::make_unique<Impl>())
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
            d.output.emplace(d.outputSpec.sampleRate, d.outputSpec.layout);
    }
    if (!d.sourceSpec || !(*d.sourceSpec == spec)) {
        if (d.outputIsSource && d.sourceSpec) {
            // The first source meter measured the output so far; from here it has a meter of its own.
            d.outputIsSource = false;
            d.firstSourceIsOutput = true;
            d.output.emplace(d.outputSpec.sampleRate, d.outputSpec.layout);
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
            d.sources.emplace_back(spec.sampleRate, spec.layout);
        d.sourceSpec = spec;
    }

    const auto measure = [&](const std::uint8_t* const* planes, int n) {
        d.sources.back().add(reinterpret_cast<const float*>(planes[0]), n);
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
}

LoudnessFigures LoudnessMeter::source() const
{
    std::vector<ebur128_state*> states;
    for (const Meter& meter : impl_->sources)
        states.push_back(meter.state());
    return figuresOf(states);
}

LoudnessFigures LoudnessMeter::output() const
{
    if (impl_->outputIsSource || !impl_->output)
        return source();
    std::vector<ebur128_state*> states{impl_->output->state()};
    if (impl_->firstSourceIsOutput)
        states.push_back(impl_->sources.front().state());
    return figuresOf(states);
}

} // namespace media
