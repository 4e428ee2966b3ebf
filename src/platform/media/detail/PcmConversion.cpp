#include "PcmConversion.h"

#include "ErrorText.h"
#include "LayoutRules.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace media::detail {

namespace {

using R = FailureReason;

MediaError conversionError(int averror)
{
    if (averror == AVERROR(ENOMEM))
        return MediaError(R::noMemory, averrorText(averror));
    return MediaError(R::conversionFailed, averrorText(averror));
}

bool usable(const PcmSpec& spec)
{
    return spec.format > AV_SAMPLE_FMT_NONE && spec.format < AV_SAMPLE_FMT_NB && spec.sampleRate > 0
        && spec.channels() > 0 && spec.channels() <= 1024;
}

// The magnitude bits of each sample against the limit's, as integers: NaN and
// the infinities are above every finite value there. Damage is rare and the
// scan must cost next to nothing, so it runs in blocks of a fixed length with
// no early exit, which the compiler vectorises.
template <typename Sample, typename Bits>
bool exceeds(const Sample* samples, std::size_t count)
{
    constexpr Bits magnitude = std::numeric_limits<Bits>::max() >> 1;
    constexpr Bits limit = std::bit_cast<Bits>(static_cast<Sample>(floatSampleLimit));
    constexpr std::size_t block = 16;
    Bits worst = 0;
    std::size_t i = 0;
    for (; i + block <= count; i += block) {
        Bits blockWorst = 0;
        for (std::size_t j = 0; j < block; ++j)
            blockWorst = std::max(blockWorst, static_cast<Bits>(std::bit_cast<Bits>(samples[i + j]) & magnitude));
        worst = std::max(worst, blockWorst);
    }
    for (; i < count; ++i)
        worst = std::max(worst, static_cast<Bits>(std::bit_cast<Bits>(samples[i]) & magnitude));
    return worst > limit;
}

bool needsCleaning(const float* samples, std::size_t count) { return exceeds<float, std::uint32_t>(samples, count); }
bool needsCleaning(const double* samples, std::size_t count) { return exceeds<double, std::uint64_t>(samples, count); }

template <typename Sample>
void clean(Sample* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(samples[i]))
            samples[i] = 0;
        else
            samples[i] = std::clamp(samples[i], Sample(-floatSampleLimit), Sample(floatSampleLimit));
    }
}

} // namespace

PcmConversion::PcmConversion(const PcmSpec& in, const PcmSpec& out, FloatInput floats)
    : in_(in), out_(out), floats_(floats)
{
    if (!usable(in) || !usable(out))
        throw MediaError(R::unsupportedFormat, "unusable PCM layout");
    // With equal counts the channels pass straight through: two different
    // position sets of one count would otherwise be remapped by guesswork.
    const bool mixing = in.channels() != out.channels();
    OwnedAvLayout inLayout(mixing ? in.layout : out.layout);
    OwnedAvLayout outLayout(out.layout);
    SwrContext* raw = nullptr;
    int ret = swr_alloc_set_opts2(&raw, outLayout.get(), out.format, out.sampleRate, inLayout.get(), in.format,
                                  in.sampleRate, 0, nullptr);
    SwrPtr swr(raw);
    if (ret >= 0 && mixing) {
        const std::vector<double> matrix = mixMatrix(in.layout, out.layout);
        ret = swr_set_matrix(swr.get(), matrix.data(), in.channels());
    }
    if (ret >= 0)
        ret = swr_init(swr.get());
    if (ret < 0)
        throw conversionError(ret);
    swr_ = std::move(swr);
}

const std::uint8_t* const* PcmConversion::cleaned(const std::uint8_t* const* in, int frames)
{
    const AVSampleFormat packed = av_get_packed_sample_fmt(in_.format);
    if (!in || frames <= 0 || floats_ == FloatInput::passOn
        || (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL))
        return in;
    const bool planar = av_sample_fmt_is_planar(in_.format) != 0;
    const int planes = planar ? in_.channels() : 1;
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(planar ? 1 : in_.channels());
    const std::size_t bytes = count * static_cast<std::size_t>(av_get_bytes_per_sample(packed));
    bool bad = false;
    for (int p = 0; p < planes && !bad; ++p)
        bad = packed == AV_SAMPLE_FMT_FLT ? needsCleaning(reinterpret_cast<const float*>(in[p]), count)
                                          : needsCleaning(reinterpret_cast<const double*>(in[p]), count);
    if (!bad)
        return in;
    cleanPlanes_.resize(static_cast<std::size_t>(planes));
    cleanPointers_.resize(static_cast<std::size_t>(planes));
    for (int p = 0; p < planes; ++p) {
        std::vector<std::uint8_t>& plane = cleanPlanes_[static_cast<std::size_t>(p)];
        plane.assign(in[p], in[p] + bytes);
        if (packed == AV_SAMPLE_FMT_FLT)
            clean(reinterpret_cast<float*>(plane.data()), count);
        else
            clean(reinterpret_cast<double*>(plane.data()), count);
        cleanPointers_[static_cast<std::size_t>(p)] = plane.data();
    }
    return cleanPointers_.data();
}

int PcmConversion::run(std::uint8_t* const* out, int capacity, const std::uint8_t* const* in, int frames)
{
    const std::uint8_t* const* source = cleaned(in, frames);
    // swr_convert only reads the input planes; its signature predates const.
    const int got = swr_convert(swr_.get(), const_cast<std::uint8_t**>(out), capacity,
                                const_cast<const std::uint8_t**>(source), in ? frames : 0);
    if (got < 0)
        throw conversionError(got);
    return got;
}

void PcmConversion::reserve(int frames)
{
    if (scratch_ && scratch_->nb_samples >= frames)
        return;
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw MediaError(R::noMemory);
    frame->format = out_.format;
    frame->nb_samples = frames;
    int ret = 0;
    try {
        toAvLayout(out_.layout, frame->ch_layout);
    } catch (const std::bad_alloc&) {
        ret = AVERROR(ENOMEM);
    }
    if (ret >= 0)
        ret = av_frame_get_buffer(frame.get(), 0);
    if (ret < 0)
        throw conversionError(ret);
    scratch_ = std::move(frame);
}

int PcmConversion::outputFor(int frames) const
{
    const int room = swr_get_out_samples(swr_.get(), frames);
    if (room < 0)
        throw conversionError(room);
    return room;
}

void PcmConversion::convert(const std::uint8_t* const* in, int frames, const Sink& sink)
{
    if (frames <= 0)
        return;
    const int room = outputFor(frames);
    reserve(std::max(room, 1));
    const int got = run(scratch_->extended_data, scratch_->nb_samples, in, frames);
    if (got > 0)
        sink(scratch_->extended_data, got);
}

void PcmConversion::flush(const Sink& sink)
{
    for (;;) {
        const int room = swr_get_out_samples(swr_.get(), 0);
        if (room < 0)
            throw conversionError(room);
        reserve(std::max(room, 1));
        const int got = run(scratch_->extended_data, scratch_->nb_samples, nullptr, 0);
        if (got <= 0)
            return;
        sink(scratch_->extended_data, got);
    }
}

} // namespace media::detail
