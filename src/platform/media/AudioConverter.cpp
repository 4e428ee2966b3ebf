#include "AudioConverter.h"

#include "detail/ChannelLayout.h"
#include "detail/FFmpegOwners.h"

#include <algorithm>
#include <climits>
#include <cmath>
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

void standardLayout(int channels, detail::ChannelLayout& layout)
{
    // FFmpeg's default for three channels is 2.1, whose third channel a stereo
    // downmix drops as LFE; three-channel tracks are far more often left,
    // right and centre, which keeps the centre in the mix.
    if (channels == 3 && av_channel_layout_from_mask(layout.get(), AV_CH_LAYOUT_SURROUND) == 0)
        return;
    // Counts without a standard layout come back as unordered layouts of that count.
    av_channel_layout_default(layout.get(), channels);
}

// swresample refuses to mix between channel counts it knows no layouts for, so
// such tracks get a plain spread: on downmix each output channel averages the
// inputs that fold onto it, on upmix each output repeats an input in turn.
std::vector<double> spreadMatrix(int inChannels, int outChannels)
{
    std::vector<double> matrix(static_cast<std::size_t>(inChannels) * static_cast<std::size_t>(outChannels), 0.0);
    for (int o = 0; o < outChannels; ++o) {
        if (inChannels >= outChannels) {
            int sources = (inChannels - o + outChannels - 1) / outChannels;
            for (int i = o; i < inChannels; i += outChannels)
                matrix[static_cast<std::size_t>(i + inChannels * o)] = 1.0 / sources;
        } else {
            matrix[static_cast<std::size_t>(o % inChannels + inChannels * o)] = 1.0;
        }
    }
    return matrix;
}

} // namespace

struct AudioConverter::Impl {
    AudioFormat from;
    AudioFormat to;
    detail::SwrPtr swr;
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

    detail::ChannelLayout inLayout;
    detail::ChannelLayout outLayout;
    standardLayout(from.channels(), inLayout);
    standardLayout(to.channels(), outLayout);

    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, outLayout.get(), *outFormat, *outRate, inLayout.get(), *inFormat, *inRate, 0,
                                 nullptr);
    detail::SwrPtr swr(raw);
    if (rc < 0 || !swr)
        return std::nullopt;
    bool unordered = inLayout.get()->order == AV_CHANNEL_ORDER_UNSPEC
                  || outLayout.get()->order == AV_CHANNEL_ORDER_UNSPEC;
    if (unordered && from.channels() != to.channels()) {
        std::vector<double> matrix = spreadMatrix(from.channels(), to.channels());
        if (swr_set_matrix(swr.get(), matrix.data(), from.channels()) < 0)
            return std::nullopt;
    }
    if (swr_init(swr.get()) < 0)
        return std::nullopt;
    return AudioConverter(std::make_unique<Impl>(Impl{from, to, std::move(swr), false}));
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
        int n = swr_convert(d.swr.get(), outPlanes.data(), capacity - produced,
                            const_cast<const std::uint8_t**>(in), inFrames);
        if (n < 0)
            return false;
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
