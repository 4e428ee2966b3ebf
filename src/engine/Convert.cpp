#include "Convert.h"

#include "ConversionProgress.h"
#include "OutputPlacement.h"
#include "ToolError.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaAsset.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using media::AudioConverter;
using media::AudioFormat;
using media::PcmBuffer;

constexpr std::uint32_t flushCapacity = 4096;

void checkCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

std::string withDescription(const char* text, const std::string& description) { return text + description; }

// Everything a conversion set up that the writers need.
struct Conversion {
    const AudioJob& job;
    const AudioSettings& settings;
    const std::filesystem::path& destination;
    const std::stop_token& stop;
    ConversionTrace* trace;
    media::AssetReader& reader;
    files::StagedOutput staged;
    int channels;
    double rate;
    ConversionProgress progress;
    const std::function<void()>& beforeNaming;
};

// Gives the complete audio its name, once whatever must come first has.
std::filesystem::path install(Conversion& c)
{
    if (c.beforeNaming)
        c.beforeNaming();
    auto installed = installOutput(c.staged, c.destination, c.stop);
    c.progress.finished();
    return installed;
}

// Hands the reader's buffers to the asset writer, which encodes AAC itself.
std::filesystem::path writeWithAssetWriter(Conversion& c, media::AssetWriter& writer)
{
    using Status = media::AssetWriter::Status;
    auto failWithWriterError = [&](const char* fallback) -> ToolError {
        return ToolError(writer.error().value_or(fallback), media::FailureReason::encodingFailed);
    };
    // Leaving by a failure or cancellation while the writer still writes cancels it first.
    struct CancelGuard {
        media::AssetWriter& writer;
        bool armed = true;
        ~CancelGuard()
        {
            if (armed && writer.status() == Status::writing)
                writer.cancelWriting();
        }
    } guard{writer};

    if (!writer.startWriting())
        throw failWithWriterError("Couldn’t start AAC encoding.");

    auto buffer = c.reader.copyNextSampleBuffer();
    if (!buffer) {
        checkCancelled(c.stop);
        if (c.reader.status() == media::AssetReader::Status::failed)
            throw ToolError(withDescription("Audio decoding stopped. ", c.reader.errorDescription()), c.reader.errorReason());
        throw ToolError(media::FailureReason::noSamples);
    }
    bool first = true;
    while (buffer) {
        checkCancelled(c.stop);
        if (first) {
            writer.startSession(buffer->presentationTimeSeconds());
            first = false;
        }
        if (!writer.append(*buffer))
            throw failWithWriterError("AAC encoding stopped.");
        c.progress.bufferHandled(buffer->presentationTimeSeconds());
        buffer = c.reader.copyNextSampleBuffer();
    }
    checkCancelled(c.stop);
    if (c.reader.status() == media::AssetReader::Status::failed)
        throw ToolError(withDescription("Audio decoding stopped. ", c.reader.errorDescription()), c.reader.errorReason());

    writer.markAsFinished();
    writer.finishWriting();
    if (writer.status() != Status::completed)
        throw failWithWriterError("Couldn’t finish the AAC file.");
    guard.armed = false;
    return install(c);
}

media::AudioFileSettings fileSettings(const Conversion& c)
{
    media::AudioFileSettings s;
    s.container = c.settings.kind == AudioKind::m4a    ? media::AudioFileSettings::Container::m4a
                  : c.settings.kind == AudioKind::aiff ? media::AudioFileSettings::Container::aiff
                                                       : media::AudioFileSettings::Container::wav;
    s.sampleRate = c.rate;
    s.channels = c.channels;
    if (c.settings.kind == AudioKind::m4a) {
        s.format = media::AudioFileSettings::Format::mpeg4AAC;
        s.bitRate = c.settings.quality.bitRate();
    } else {
        s.format = media::AudioFileSettings::Format::linearPCM;
        s.bitDepth = static_cast<int>(std::clamp<std::int64_t>(c.settings.bits, 0, 1024));
        s.isFloat = false;
        s.isBigEndian = c.settings.kind == AudioKind::aiff;
        s.isNonInterleaved = false;
    }
    return s;
}

void writeConverted(AudioConverter& converter, PcmBuffer& output, media::AudioFile& file, const char* fallback,
                    const AudioConverter::InputBlock& input)
{
    std::string error;
    if (converter.convert(output, &error, input) == AudioConverter::OutputStatus::error)
        throw ToolError(error.empty() ? fallback : error, media::FailureReason::conversionFailed);
    if (output.frameLength() > 0)
        file.write(output);
}

// Decodes, converts and writes through an audio file in its processing format.
std::filesystem::path writeWithAudioFile(Conversion& c)
{
    auto file = media::AudioFile::openForWriting(c.staged.descriptor(), fileSettings(c));
    const AudioFormat& processing = file.processingFormat();
    std::optional<AudioConverter> converter;

    while (auto sample = c.reader.copyNextSampleBuffer()) {
        checkCancelled(c.stop);
        std::int64_t n = sample->numSamples();
        if (n == 0)
            continue;

        auto description = sample->formatDescription();
        auto format = description ? AudioFormat::fromStreamDescription(*description) : std::nullopt;
        auto input = format && n <= UINT32_MAX ? PcmBuffer::make(*format, static_cast<std::uint32_t>(n)) : std::nullopt;
        if (!input)
            throw ToolError("Couldn’t allocate an audio buffer.", media::FailureReason::noMemory);
        input->setFrameLength(static_cast<std::uint32_t>(n));
        if (!sample->copyPCMData(0, n, *input))
            throw ToolError("Couldn’t read PCM samples.", media::FailureReason::conversionFailed);

        if (*format == processing) {
            file.write(*input);
        } else {
            if (!converter || !(converter->inputFormat() == *format)) {
                converter = AudioConverter::make(*format, processing);
                if (!converter)
                    throw ToolError("Couldn’t convert to the selected sample rate.", media::FailureReason::conversionFailed);
                if (c.trace)
                    ++c.trace->convertersMade;
            }
            auto capacity = conversionCapacity(n, format->sampleRate(), processing.sampleRate());
            auto output = capacity ? PcmBuffer::make(processing, *capacity) : std::nullopt;
            if (!output)
                throw ToolError("Couldn’t allocate an output audio buffer.", media::FailureReason::noMemory);
            // The converter gets this buffer once; asked again it hears "nothing now",
            // never "end of stream", so it keeps its history for the next buffer.
            bool supplied = false;
            writeConverted(*converter, *output, file, "Couldn’t resample the audio.",
                           [&](AudioConverter::InputStatus& status) -> const PcmBuffer* {
                               if (supplied) {
                                   status = AudioConverter::InputStatus::noDataNow;
                                   return nullptr;
                               }
                               supplied = true;
                               status = AudioConverter::InputStatus::haveData;
                               return &*input;
                           });
        }
        c.progress.bufferHandled(sample->presentationTimeSeconds());
    }
    checkCancelled(c.stop);

    if (converter) {
        if (auto output = PcmBuffer::make(processing, flushCapacity)) {
            if (c.trace)
                ++c.trace->flushes;
            writeConverted(*converter, *output, file, "Couldn’t finish resampling the audio.",
                           [](AudioConverter::InputStatus& status) -> const PcmBuffer* {
                               status = AudioConverter::InputStatus::endOfStream;
                               return nullptr;
                           });
        }
    }
    if (c.reader.status() == media::AssetReader::Status::failed)
        throw ToolError(withDescription("Audio decoding stopped. ", c.reader.errorDescription()), c.reader.errorReason());
    if (file.framePosition() < 1)
        throw ToolError(media::FailureReason::noSamples);

    file.close();
    return install(c);
}

std::filesystem::path convertChecked(const AudioJob& job, const AudioSettings& settings,
                                     const std::filesystem::path& destination,
                                     const std::function<void(double)>& progress, const std::stop_token& stop,
                                     ConversionTrace* trace, const std::function<void()>& beforeNaming)
{
    auto asset = media::MediaAsset::open(job.url(), stop);
    auto tracks = asset.audioTracks();
    if (job.track < 0 || job.track >= static_cast<std::int64_t>(tracks.size()))
        throw ToolError(media::FailureReason::noAudio);
    media::AssetTrack track = tracks[static_cast<std::size_t>(job.track)];
    auto description = asset.streamDescription(track);

    // A job's track list comes from inspection; should it not reach the chosen
    // track, the container's own channel count stands in rather than reading past it.
    std::int64_t sourceChannels = job.track < static_cast<std::int64_t>(job.tracks.size())
                                      ? job.tracks[static_cast<std::size_t>(job.track)].channels()
                                      : (description ? description->channelsPerFrame : 2);
    std::int64_t channels = std::max<std::int64_t>(sourceChannels, 1);
    if (settings.kind == AudioKind::m4a)
        channels = std::min<std::int64_t>(channels, 2);
    double rate = settings.kind == AudioKind::m4a ? 44100.0 : static_cast<double>(settings.rate);

    bool plainPCM = false;
    if (description && description->isLinearPCM) {
        auto format = AudioFormat::fromStreamDescription(*description);
        plainPCM = format && format->commonFormat() != media::CommonFormat::other;
    }

    media::AssetReader reader(asset, stop);
    if (!reader.canAddOutput(track, !plainPCM))
        throw ToolError(media::FailureReason::trackUnreadable);
    reader.addOutput(track, !plainPCM);

    Conversion c{job,
                 settings,
                 destination,
                 stop,
                 trace,
                 reader,
                 stagedFile(destination),
                 static_cast<int>(channels),
                 rate,
                 ConversionProgress(job.duration, progress),
                 beforeNaming};
    // From here every exit stops reading first; the staged file, unless
    // installed, goes when c does, after the writers that borrow it.
    struct CleanUp {
        media::AssetReader& reader;
        ~CleanUp() { reader.cancelReading(); }
    } cleanUp{reader};

    if (!reader.startReading())
        throw ToolError(withDescription("Couldn’t start audio decoding. ", reader.errorDescription()), reader.errorReason());

    if (settings.kind == AudioKind::m4a) {
        media::AacSettings aac{rate, static_cast<int>(channels), settings.quality.bitRate()};
        if (auto writer = media::AssetWriter::make(c.staged.descriptor()); writer && writer->canAddInput(aac)) {
            writer->addInput(aac);
            if (trace)
                trace->usedAssetWriter = true;
            return writeWithAssetWriter(c, *writer);
        }
    }
    return writeWithAudioFile(c);
}

} // namespace

std::optional<std::uint32_t> conversionCapacity(std::int64_t frames, double inputRate, double outputRate)
{
    double capacity = std::ceil(static_cast<double>(frames) * outputRate / inputRate) + 256;
    if (!std::isfinite(capacity) || capacity < 1 || capacity >= 4294967296.0)
        return std::nullopt;
    return static_cast<std::uint32_t>(capacity);
}

std::filesystem::path convert(const AudioJob& job, const AudioSettings& settings,
                              const std::filesystem::path& destination, const std::function<void(double)>& progress,
                              std::stop_token stop, ConversionTrace* trace, const std::function<void()>& beforeNaming)
{
    try {
        return convertChecked(job, settings, destination, progress, stop, trace, beforeNaming);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // A read or write that was interrupted by the stop request fails in its
        // own words; the caller asked to stop, so it hears exactly that.
        if (stop.stop_requested())
            throw CancellationError();
        throw;
    }
}
