#include "AudioConverter.h"

#include "MediaError.h"
#include "detail/PcmConversion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

namespace media {

namespace {

const char* const convertFailedText = "The audio couldn’t be converted to the output format.";
const char* const wrongFormatText = "The audio changed format partway through and couldn’t be converted.";

std::optional<AVSampleFormat> sampleFormat(const AudioFormat& format)
{
    AVSampleFormat packed = AV_SAMPLE_FMT_NONE;
    switch (format.commonFormat()) {
    case CommonFormat::pcmFloat32:
        packed = AV_SAMPLE_FMT_FLT;
        break;
    case CommonFormat::pcmFloat64:
        packed = AV_SAMPLE_FMT_DBL;
        break;
    case CommonFormat::pcmInt16:
        packed = AV_SAMPLE_FMT_S16;
        break;
    case CommonFormat::pcmInt32:
        packed = AV_SAMPLE_FMT_S32;
        break;
    case CommonFormat::other:
        // swresample has no packed 24-bit, big-endian or unsigned-ambiguous 8-bit type.
        return std::nullopt;
    }
    return format.isInterleaved() ? packed : av_get_planar_sample_fmt(packed);
}

std::optional<int> integralRate(double rate)
{
    if (!std::isfinite(rate) || rate < 1 || rate > INT_MAX)
        return std::nullopt;
    return static_cast<int>(std::lround(rate));
}

} // namespace

struct AudioConverter::Impl {
    AudioFormat from;
    AudioFormat to;
    detail::PcmConversion conversion;
    // Once the input has ended every call only drains; the resampler can't be fed after a flush.
    bool flushing = false;
};

std::optional<AudioConverter> AudioConverter::make(const AudioFormat& from, const AudioFormat& to)
{
    std::optional<AVSampleFormat> inFormat = sampleFormat(from);
    std::optional<AVSampleFormat> outFormat = sampleFormat(to);
    std::optional<int> inRate = integralRate(from.sampleRate());
    std::optional<int> outRate = integralRate(to.sampleRate());
    if (!inFormat || !outFormat || !inRate || !outRate || from.channels() <= 0 || to.channels() <= 0)
        return std::nullopt;
    try {
        detail::PcmConversion conversion({*inFormat, *inRate, from.layout()}, {*outFormat, *outRate, to.layout()});
        return AudioConverter(std::make_unique<Impl>(Impl{from, to, std::move(conversion), false}));
    } catch (const MediaError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

AudioConverter::AudioConverter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioConverter::AudioConverter(AudioConverter&&) noexcept = default;
AudioConverter& AudioConverter::operator=(AudioConverter&&) noexcept = default;
AudioConverter::~AudioConverter() = default;

const AudioFormat& AudioConverter::inputFormat() const { return impl_->from; }
const AudioFormat& AudioConverter::outputFormat() const { return impl_->to; }

AudioConverter::OutputStatus AudioConverter::convert(PcmBuffer& output, std::string* error, const InputBlock& input)
{
    Impl& d = *impl_;
    output.setFrameLength(0);
    auto failed = [&](const char* text) {
        if (error)
            *error = text;
        return OutputStatus::error;
    };
    if (!(output.format() == d.to))
        return failed(convertFailedText);

    const int capacity = static_cast<int>(std::min<std::uint32_t>(output.frameCapacity(), INT_MAX));
    const std::size_t outStep = static_cast<std::size_t>(d.to.bytesPerFrame());
    std::vector<std::uint8_t*> outPlanes(static_cast<std::size_t>(output.planeCount()));
    int produced = 0;

    // Runs swresample into the free part of output; false on failure.
    auto run = [&](const std::uint8_t* const* in, int inFrames) {
        for (std::size_t p = 0; p < outPlanes.size(); ++p)
            outPlanes[p] = output.plane(static_cast<int>(p)) + static_cast<std::size_t>(produced) * outStep;
        int n = 0;
        try {
            n = d.conversion.run(outPlanes.data(), capacity - produced, in, inFrames);
        } catch (const MediaError&) {
            return false;
        }
        produced += n;
        output.setFrameLength(static_cast<std::uint32_t>(produced));
        return true;
    };

    if (!d.flushing) {
        // Input held back when an earlier output filled up comes out before anything new.
        // A non-null input of no frames asks for it without flushing the resampler.
        static const std::uint8_t none = 0;
        std::vector<const std::uint8_t*> noInput(static_cast<std::size_t>(d.from.channels()), &none);
        if (!run(noInput.data(), 0))
            return failed(convertFailedText);

        std::vector<const std::uint8_t*> inPlanes;
        for (;;) {
            if (produced >= capacity)
                return OutputStatus::haveData;
            InputStatus status = InputStatus::noDataNow;
            const PcmBuffer* buffer = input(status);
            if (status == InputStatus::noDataNow)
                return produced > 0 ? OutputStatus::haveData : OutputStatus::inputRanDry;
            if (status == InputStatus::endOfStream)
                break;
            if (!buffer || !(buffer->format() == d.from))
                return failed(wrongFormatText);
            if (buffer->frameLength() == 0)
                continue;
            inPlanes.resize(static_cast<std::size_t>(buffer->planeCount()));
            for (int p = 0; p < buffer->planeCount(); ++p)
                inPlanes[static_cast<std::size_t>(p)] = buffer->plane(p);
            if (!run(inPlanes.data(), static_cast<int>(std::min<std::uint32_t>(buffer->frameLength(), INT_MAX))))
                return failed(convertFailedText);
        }
        d.flushing = true;
    }

    while (produced < capacity) {
        int before = produced;
        if (!run(nullptr, 0))
            return failed(convertFailedText);
        if (produced == before)
            return OutputStatus::endOfStream;
    }
    // Full: more may remain, and the next call drains it.
    return OutputStatus::haveData;
}

} // namespace media
