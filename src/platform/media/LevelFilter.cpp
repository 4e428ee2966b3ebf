#include "LevelFilter.h"

#include "MediaError.h"
#include "detail/PcmConversion.h"
#include "detail/TruePeakLimiter.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <climits>
#include <cstring>
#include <optional>

namespace media {

// The same steps as the writers' own level change: to planar float, cleaned
// as there; the limiter; back to the processing format unchanged.
struct LevelFilter::Impl {
    Impl(const LevelAdjustment& level, const AudioFormat& format)
        : format(format),
          packed{AV_SAMPLE_FMT_FLT, static_cast<int>(format.sampleRate()), format.layout()},
          planar{AV_SAMPLE_FMT_FLTP, packed.sampleRate, packed.layout},
          toPlanar(packed, planar),
          limiter(level, packed.channels(), packed.sampleRate),
          toPacked(planar, packed, detail::PcmConversion::FloatInput::passOn)
    {
    }

    AudioFormat format;
    detail::PcmSpec packed;
    detail::PcmSpec planar;
    detail::PcmConversion toPlanar;
    detail::TruePeakLimiter limiter;
    detail::PcmConversion toPacked;
    std::optional<PcmBuffer> out;

    // Frames the limiter gives out, interleaved again, to sink.
    void levelled(const float* const* planes, int frames, const Sink& sink)
    {
        const std::vector<float>& gains = limiter.gains();
        toPacked.convert(reinterpret_cast<const std::uint8_t* const*>(planes), frames,
                         [&](const std::uint8_t* const* p, int n) {
                             if (!out || out->frameCapacity() < static_cast<std::uint32_t>(n))
                                 out = PcmBuffer::make(format, static_cast<std::uint32_t>(n));
                             if (!out)
                                 throw MediaError(FailureReason::noMemory);
                             const auto frameBytes = static_cast<std::size_t>(format.bytesPerFrame());
                             std::memcpy(out->plane(0), p[0], static_cast<std::size_t>(n) * frameBytes);
                             out->setFrameLength(static_cast<std::uint32_t>(n));
                             sink(*out, std::span<const float>(gains));
                         });
    }
};

LevelFilter::LevelFilter(const LevelAdjustment& level, const AudioFormat& format)
    : impl_(std::make_unique<Impl>(level, format))
{
}
LevelFilter::LevelFilter(LevelFilter&&) noexcept = default;
LevelFilter& LevelFilter::operator=(LevelFilter&&) noexcept = default;
LevelFilter::~LevelFilter() = default;

void LevelFilter::process(const PcmBuffer& buffer, const Sink& sink)
{
    Impl& d = *impl_;
    if (!(buffer.format() == d.format))
        throw MediaError(FailureReason::conversionFailed, "buffer not in the processing format");
    const auto frames = static_cast<int>(std::min<std::uint32_t>(buffer.frameLength(), INT_MAX));
    const std::uint8_t* in[] = {buffer.plane(0)};
    d.toPlanar.convert(in, frames, [&](const std::uint8_t* const* planes, int n) {
        d.limiter.process(reinterpret_cast<const float* const*>(planes), n,
                          [&](const float* const* p, int m) { d.levelled(p, m, sink); });
    });
}

void LevelFilter::finish(const Sink& sink)
{
    Impl& d = *impl_;
    d.limiter.finish([&](const float* const* p, int m) { d.levelled(p, m, sink); });
}

std::int64_t LevelFilter::lookAheadFrames(const LevelAdjustment& level, int sampleRate)
{
    return detail::TruePeakLimiter::lookAheadFrames(level, sampleRate);
}

std::int64_t LevelFilter::settlingFrames(const LevelAdjustment& level, int sampleRate)
{
    return detail::TruePeakLimiter::settlingFrames(level, sampleRate);
}

} // namespace media
