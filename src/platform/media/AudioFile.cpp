#include "AudioFile.h"

#include "MediaError.h"
#include "detail/AacFileOutput.h"
#include "detail/EncodedFileOutput.h"
#include "detail/EncodingStage.h"
#include "detail/PcmFileOutput.h"

#include <climits>
#include <cmath>
#include <memory>

namespace media {

namespace {

using R = FailureReason;
using Container = AudioFileSettings::Container;

// Writing usually keeps up with the caller and sleeps until half of this is
// queued (see HandOff), so the length sets how often the two threads wake each
// other; the memory stays at this many buffers whatever the file's length.
constexpr std::size_t blocksAhead = 16;

MediaError unsupported(const char* why) { return MediaError(R::unsupportedFormat, why); }

ChannelLayout layoutOf(const AudioFileSettings& settings)
{
    return settings.layout.channels() == settings.channels ? settings.layout
                                                           : ChannelLayout::standard(settings.channels);
}

std::unique_ptr<detail::AudioOutput> makeOutput(int descriptor, const AudioFileSettings& settings)
{
    const double rate = settings.sampleRate;
    if (!(rate >= 1 && rate <= INT_MAX) || rate != std::floor(rate) || settings.channels <= 0)
        throw unsupported("no such rate or channel count");
    const int wholeRate = static_cast<int>(rate);
    const ChannelLayout layout = layoutOf(settings);
    if (detail::EncodedFileOutput::writes(settings))
        return std::make_unique<detail::EncodedFileOutput>(descriptor, settings, layout);
    if (settings.container != Container::m4a && settings.container != Container::wav
        && settings.container != Container::aiff)
        throw unsupported("no such container");
    if (settings.container == Container::m4a) {
        if (settings.format != AudioFileSettings::Format::mpeg4AAC || settings.bitRate <= 0)
            throw unsupported("M4A holds AAC only");
        return std::make_unique<detail::AacFileOutput>(descriptor, wholeRate, layout, settings.bitRate,
                                                       settings.identity);
    }
    const std::vector<detail::TextTag> tags = detail::textTags(settings.identity);
    const detail::PcmFileFormat format = detail::checkedPcmFileFormat(settings, layout, tags);
    return std::make_unique<detail::PcmFileOutput>(descriptor, format.container, wholeRate, layout, settings.bitDepth,
                                                   tags);
}

} // namespace

// The caller converts to the processing format while a thread of the file's
// own encodes and writes what it was given before, so neither waits for the
// other. A failure on that thread is thrown from the next write(), or from close().
struct AudioFile::Impl {
    Impl(std::unique_ptr<detail::AudioOutput> output, const AudioFormat& processing,
         const std::optional<LevelAdjustment>& level)
        : format(processing),
          input{AV_SAMPLE_FMT_FLT, static_cast<int>(processing.sampleRate()), processing.layout()},
          stage(std::move(output), blocksAhead, level)
    {
    }

    AudioFormat format;
    detail::PcmSpec input;
    detail::EncodingStage stage;
    std::int64_t frames = 0;
    bool closed = false;
};

AudioFile AudioFile::openForWriting(int descriptor, const AudioFileSettings& settings)
{
    std::unique_ptr<detail::AudioOutput> output = makeOutput(descriptor, settings);
    const AudioFormat processing = AudioFormat::float32Interleaved(settings.sampleRate, layoutOf(settings));
    return AudioFile(std::make_unique<Impl>(std::move(output), processing, settings.level));
}

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

const AudioFormat& AudioFile::processingFormat() const { return impl_->format; }

std::int64_t AudioFile::framePosition() const { return impl_->frames; }

void AudioFile::write(const PcmBuffer& buffer)
{
    Impl& d = *impl_;
    if (!(buffer.format() == d.format))
        throw MediaError(R::conversionFailed, "buffer not in the processing format");
    const std::uint32_t frames = buffer.frameLength();
    if (frames == 0)
        return;
    if (frames > static_cast<std::uint32_t>(INT_MAX))
        throw MediaError(R::conversionFailed, "buffer too large");
    if (d.closed)
        throw MediaError(R::writeFailed, "the file is already complete");
    const std::uint8_t* planes[] = {buffer.plane(0)};
    d.stage.push(d.input, planes, static_cast<int>(frames));
    d.frames += frames;
}

void AudioFile::setSizeLimitForTesting(std::uint64_t bytes) { detail::PcmFileWriter::setSizeLimitForTesting(bytes); }

void AudioFile::close()
{
    Impl& d = *impl_;
    if (d.closed)
        throw MediaError(R::writeFailed, "the file is already complete");
    d.closed = true;
    d.stage.finish();
}

} // namespace media
