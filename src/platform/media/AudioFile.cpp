#include "AudioFile.h"

#include "MediaError.h"
#include "detail/EncodedAudioOutput.h"
#include "detail/PcmResampler.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

namespace media {

namespace {

using R = MediaError::Reason;

MediaError unsupported() { return {R::other, "This audio format isn’t supported."}; }

enum class Container { wav, aiff, m4a };

std::optional<Container> containerFor(const std::filesystem::path& url)
{
    std::string extension = url.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wav")
        return Container::wav;
    if (extension == ".aiff" || extension == ".aif")
        return Container::aiff;
    if (extension == ".m4a")
        return Container::m4a;
    return std::nullopt;
}

AVCodecID pcmCodec(Container container, const AudioFileSettings& settings)
{
    // WAV is little-endian by definition and AIFF big-endian; a request for the
    // other order can't be met, except at 8 bits, where there is no order.
    const bool bigEndian = container == Container::aiff;
    if (settings.bitDepth != 8 && settings.isBigEndian != bigEndian)
        return AV_CODEC_ID_NONE;
    if (settings.isFloat) {
        switch (settings.bitDepth) {
        case 32: return bigEndian ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
        case 64: return bigEndian ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
        default: return AV_CODEC_ID_NONE;
        }
    }
    switch (settings.bitDepth) {
    // 8-bit WAV samples are unsigned, 8-bit AIFF samples signed.
    case 8: return bigEndian ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
    case 16: return bigEndian ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    case 24: return bigEndian ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
    case 32: return bigEndian ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
    default: return AV_CODEC_ID_NONE;
    }
}

detail::OutputSettings outputSettings(const std::filesystem::path& url, const AudioFileSettings& settings)
{
    const std::optional<Container> container = containerFor(url);
    const double rate = settings.sampleRate;
    if (!container || !(rate >= 1 && rate <= INT_MAX) || rate != std::floor(rate) || settings.channels <= 0
        || settings.channels > 8)
        throw unsupported();
    detail::OutputSettings out;
    out.sampleRate = static_cast<int>(rate);
    out.channels = settings.channels;
    if (settings.format == AudioFileSettings::Format::mpeg4AAC) {
        if (*container != Container::m4a || settings.bitRate <= 0)
            throw unsupported();
        out.muxer = "ipod";
        out.codec = AV_CODEC_ID_AAC;
        out.bitRate = settings.bitRate;
        return out;
    }
    if (*container == Container::m4a)
        throw unsupported();
    out.muxer = *container == Container::wav ? "wav" : "aiff";
    out.codec = pcmCodec(*container, settings);
    if (out.codec == AV_CODEC_ID_NONE)
        throw unsupported();
    return out;
}

} // namespace

struct AudioFile::Impl {
    Impl(const std::filesystem::path& url, const detail::OutputSettings& settings)
        : output(url, settings),
          resampler(output),
          format(AudioFormat::float32Interleaved(settings.sampleRate, settings.channels)),
          input{AV_SAMPLE_FMT_FLT, settings.sampleRate, settings.channels}
    {
    }

    detail::EncodedAudioOutput output;
    detail::PcmResampler resampler;
    AudioFormat format;
    detail::PcmInput input;
    std::int64_t frames = 0;
};

AudioFile AudioFile::openForWriting(const std::filesystem::path& url, const AudioFileSettings& settings)
{
    return AudioFile(std::make_unique<Impl>(url, outputSettings(url, settings)));
}

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

const AudioFormat& AudioFile::processingFormat() const { return impl_->format; }

std::int64_t AudioFile::framePosition() const { return impl_->frames; }

void AudioFile::write(const PcmBuffer& buffer)
{
    if (!(buffer.format() == impl_->format))
        throw MediaError(R::other, "The audio couldn’t be written because it isn’t in the file’s processing format.");
    const std::uint32_t frames = buffer.frameLength();
    if (frames == 0)
        return;
    if (frames > static_cast<std::uint32_t>(INT_MAX))
        throw MediaError(R::other, "The audio couldn’t be written because the buffer is too large.");
    impl_->resampler.convert(impl_->input, buffer.plane(0), static_cast<int>(frames));
    impl_->frames += frames;
}

void AudioFile::close()
{
    impl_->resampler.flush();
    impl_->output.finish();
}

} // namespace media
