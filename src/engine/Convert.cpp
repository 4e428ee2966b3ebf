/*
 * Turns one audio track of a media file into an installed audio file. convert wraps convertChecked
 * and turns failures after a stop request into CancellationError. convertChecked settles the track
 * and the output, then copies packets unchanged, or measures loudness if asked and converts: in
 * segments, through the asset writer for AAC, or buffer by buffer through an AudioFile. The
 * sequential writers share one Conversion, whose staged file they fill and then hand to install. A
 * file takes its name only after its audio has been completed and checked.
 */
#include "Convert.h"

#include "ConversionProgress.h"
#include "OutputDescription.h"
#include "OutputPlacement.h"
#include "SegmentedConversion.h"
#include "ToolError.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "platform/media/SourceRecord.h"
#include "platform/media/TrackCopy.h"

#include <algorithm>
#include <cmath>

namespace {

using media::AudioConverter;
using media::AudioFormat;
using media::PcmBuffer;

// Room, in output frames, for what the converter gives up in the single flush call after the last
// buffer.
constexpr std::uint32_t flushCapacity = 4096;

// The loops ask this for every buffer and again after the last, so that a stop which merely ends
// the buffers isn't taken for the end of the track.
void checkCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

std::string withDescription(const char* text, const std::string& description) { return text + description; }

} // namespace

std::string sourceRecordOf(const AudioJob& job)
{
    // The job counts its tracks from 0 and the record from 1, so track 0 is passed as 1. Without a
    // fingerprint the text is empty, which does not fail the conversion.
    const auto record = media::fingerprintOf(job.url(), static_cast<int>(job.track + 1));
    return record ? record->text() : std::string();
}

media::MediaIdentity identityOf(const media::MediaAsset& asset, media::AssetTrack track, const AudioJob& job)
{
    media::MediaIdentity identity;
    identity.tags = asset.tags();
    identity.chapters = asset.chapters();
    identity.cover = asset.cover();
    identity.language = asset.storedLanguage(track);
    identity.encoder = "TovoExtract " TOVO_VERSION;
    identity.source = sourceRecordOf(job);
    return identity;
}

namespace {

// Everything a conversion set up that the writers need.
struct Conversion {
    // The references are borrowed from convertChecked's parameters and locals, so a Conversion
    // must not outlive that call. The staged file, output description and identity are its own.
    const AudioJob& job;
    const AudioSettings& settings;
    const std::filesystem::path& destination;
    const std::stop_token& stop;
    ConversionTrace* trace;
    media::AssetReader& reader;
    files::StagedOutput staged;
    OutputDescription output;
    media::MediaIdentity identity;
    // Seconds of audio the track's own table promises, 0 when unknown.
    double trackSeconds;
    ConversionProgress progress;
    const std::function<void()>& beforeNaming;
    NamingPolicy naming;
    // Worked out by the measuring passes before the Conversion is built; empty without a loudness
    // target.
    std::optional<media::LevelAdjustment> level;
    // What the encoder may take for itself (FLAC's frames, encoded side by side).
    int encoderThreads = 1;
};

// Last step of both sequential writers. They call it only once their own file is completed or
// closed, because whatever is staged at that point is what gets the name.
std::filesystem::path install(Conversion& c)
{
    return installWhenReady(c.staged, c.destination, c.stop, c.naming, c.identity.source, c.beforeNaming,
                            c.progress);
}

// Hands the reader's buffers to the asset writer, which encodes AAC itself.
std::filesystem::path writeWithAssetWriter(Conversion& c, media::AssetWriter& writer)
{
    using Status = media::AssetWriter::Status;
    // The writer's own message and reason win; the fallback text and encodingFailed each fill in
    // for whichever of the two it lacks.
    auto failWithWriterError = [&](const char* fallback) -> ToolError {
        return ToolError(writer.error().value_or(fallback),
                         writer.errorReason().value_or(media::FailureReason::encodingFailed));
    };
    // Leaving by a failure or cancellation while the writer still writes cancels it first.
    struct CancelGuard {
        media::AssetWriter& writer;
        bool armed = true;
        ~CancelGuard()
        {
            // A writer that never started, or has already failed or completed, isn't in the
            // writing state and is left alone.
            if (armed && writer.status() == Status::writing)
                writer.cancelWriting();
        }
    } guard{writer};

    if (!writer.startWriting())
        throw failWithWriterError("Couldn’t start AAC encoding.");

    // Fetched ahead of the loop so that a track which yields nothing can be told apart: stopped,
    // failed while decoding, or really without samples, tested in that order.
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
            // The session opens at the first buffer's own time stamp, which need not be 0, and
            // does so before the first append.
            writer.startSession(buffer->presentationTimeSeconds());
            first = false;
        }
        if (!writer.append(*buffer))
            throw failWithWriterError("AAC encoding stopped.");
        // Counted only after the append succeeded, so progress doesn't run ahead of what the
        // writer took.
        c.progress.bufferHandled(buffer->presentationTimeSeconds());
        buffer = c.reader.copyNextSampleBuffer();
    }
    // Running out of buffers can mean the end, a stop or a decoding failure. The last two have to
    // be ruled out before finishing, or a shortened file would be installed as if it were
    // complete.
    checkCancelled(c.stop);
    if (c.reader.status() == media::AssetReader::Status::failed)
        throw ToolError(withDescription("Audio decoding stopped. ", c.reader.errorDescription()), c.reader.errorReason());

    writer.markAsFinished();
    writer.finishWriting();
    // The outcome is read from the status once finishing returns; anything but completed counts as
    // a failure, and nothing is installed.
    if (writer.status() != Status::completed)
        throw failWithWriterError("Couldn’t finish the AAC file.");
    guard.armed = false;
    return install(c);
}

// The audio file's settings from the output description; layout is where the
// source's channels belong, so that a WAV names them.
media::AudioFileSettings conversionFileSettings(const Conversion& c, const media::ChannelLayout& layout)
{
    const OutputDescription& out = c.output;
    // Starts from the settings that depend on the output kind alone and adds what only this run
    // knows: layout, identity, level, threads and expected length.
    media::AudioFileSettings s = fileSettings(out);
    s.layout = layout;
    s.identity = c.identity;
    s.level = c.level;
    s.threads = c.encoderThreads;
    // What the track promises, so a container that can't hold it refuses before
    // writing. Headers can lie, so only when the movie agrees; otherwise the
    // writer still stops at the container's limit.
    const double seconds = c.job.duration > 0 ? std::min(c.job.duration, c.trackSeconds) : c.trackSeconds;
    // With a movie of 10 s, a track table that says 12 s and 48000 Hz, the smaller value gives
    // 480000 frames. A job duration of 0 leaves the table's value to stand alone.
    const double frames = std::ceil(seconds * static_cast<double>(out.sampleRate));
    // An unknown length of 0, or one that isn't finite, leaves expectedFrames unset. The upper
    // bound lies just below the largest 64-bit signed value (about 9.22e18), so the cast can't
    // overflow.
    if (std::isfinite(frames) && frames > 0 && frames < 9.0e18)
        s.expectedFrames = static_cast<std::int64_t>(frames);
    return s;
}

// Calls convert once and doesn't loop for leftovers, so output must already have room for all that
// the input yields; conversionCapacity sizes it for that. The input callback is asked during the
// call and decides whether the stream goes on or ends.
void writeConverted(AudioConverter& converter, PcmBuffer& output, media::AudioFile& file, const char* fallback,
                    const AudioConverter::InputBlock& input)
{
    std::string error;
    if (converter.convert(output, &error, input) == AudioConverter::OutputStatus::error)
        throw ToolError(error.empty() ? fallback : error, media::FailureReason::conversionFailed);
    // No frames is not an error here: a resampler may hold a short input back and deliver it with
    // a later one or at the flush.
    if (output.frameLength() > 0)
        file.write(output);
}

// Decodes, converts and writes through an audio file in its processing format.
std::filesystem::path writeWithAudioFile(Conversion& c)
{
    // The first buffer names the decoder's real layout; when it has the
    // output's channel count, the file takes it instead of the count's usual one.
    std::optional<media::SampleBuffer> sample = c.reader.copyNextSampleBuffer();
    media::ChannelLayout layout = media::ChannelLayout::standard(c.output.channels);
    if (auto first = sample ? sample->formatDescription() : std::nullopt;
        first && first->layout().channels() == c.output.channels)
        layout = first->layout();
    auto file = media::AudioFile::openForWriting(c.staged.descriptor(), conversionFileSettings(c, layout));
    const AudioFormat& processing = file.processingFormat();
    std::optional<AudioConverter> converter;
    // Every buffer is copied in and converted out through these two, made again
    // only when a buffer needs more room or another format.
    std::optional<PcmBuffer> inputBuffer;
    std::optional<PcmBuffer> outputBuffer;

    // Starts with the buffer already taken for its layout; fetching another one first would lose
    // the opening samples.
    for (; sample; sample = c.reader.copyNextSampleBuffer()) {
        checkCancelled(c.stop);
        std::int64_t n = sample->numSamples();
        // An empty buffer has nothing to convert but isn't the end of the track; only a missing
        // one ends the loop.
        if (n == 0)
            continue;

        // Asked afresh for each buffer, since the format may change within the track.
        auto description = sample->formatDescription();
        auto format = description ? AudioFormat::fromStreamDescription(*description) : std::nullopt;
        // A PcmBuffer counts its frames in 32 bits, so a larger n is refused before the cast could
        // cut it off. An unknown format, too many frames and a failed allocation all arrive as
        // null at the one check below.
        PcmBuffer* input = format && n <= UINT32_MAX ? reuseBuffer(inputBuffer, *format, static_cast<std::uint32_t>(n))
                                                     : nullptr;
        if (!input)
            throw ToolError("Couldn’t allocate an audio buffer.", media::FailureReason::noMemory);
        // A reused buffer still has the length of its earlier contents and may have room for more
        // than n frames, so the length is set anew for each sample.
        input->setFrameLength(static_cast<std::uint32_t>(n));
        if (!sample->copyPCMData(0, n, *input))
            throw ToolError("Couldn’t read PCM samples.", media::FailureReason::conversionFailed);

        // PCM already in the file's processing format is written as it is. A track wholly in that
        // format makes no converter and so needs no flush.
        if (*format == processing) {
            file.write(*input);
        } else {
            // Made at the first buffer that needs one and kept while the input format stays the
            // same, because it carries the resampler's history from one buffer to the next.
            if (!converter || !(converter->inputFormat() == *format)) {
                converter = AudioConverter::make(*format, processing);
                if (!converter)
                    throw ToolError("Couldn’t convert to the selected sample rate.", media::FailureReason::conversionFailed);
                if (c.trace)
                    ++c.trace->convertersMade;
            }
            auto capacity = conversionCapacity(n, format->sampleRate(), processing.sampleRate());
            PcmBuffer* output = capacity ? reuseBuffer(outputBuffer, processing, *capacity) : nullptr;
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
                               return input;
                           });
        }
        c.progress.bufferHandled(sample->presentationTimeSeconds());
    }
    checkCancelled(c.stop);

    // The resampler may still hold back the last frames. Announcing the end of the stream makes it
    // release them, which has to happen before the file is closed.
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
    // The loop ends the same way on a decoding failure as at the end of the track, so the reader
    // is asked before anything is closed or installed.
    if (c.reader.status() == media::AssetReader::Status::failed)
        throw ToolError(withDescription("Audio decoding stopped. ", c.reader.errorDescription()), c.reader.errorReason());
    // The position tells what was really written, so this catches a track without buffers as well
    // as one whose buffers were all empty.
    if (file.framePosition() < 1)
        throw ToolError(media::FailureReason::noSamples);

    // Closed before install, so that the staged file is whole when it takes its name.
    file.close();
    return install(c);
}

// The track's packets as they are, into the output's container.
std::filesystem::path copyAsItIs(const AudioJob& job, const media::MediaAsset& asset, media::AssetTrack track,
                                 const OutputDescription& output, const std::filesystem::path& destination,
                                 ConversionProgress progress,
                                 const std::stop_token& stop, const std::function<void()>& beforeNaming,
                                 NamingPolicy naming)
{
    files::StagedOutput staged = stagedFile(destination);
    const media::MediaIdentity identity = identityOf(asset, track, job);
    try {
        // The packets aren't decoded, so no reader, converter or level takes part. The time stamps
        // reported on the way feed the same thinned progress as a conversion's buffers.
        media::copyTrack(asset, track, staged.descriptor(), fileSettings(output), identity,
                         [&](double seconds) { progress.bufferHandled(seconds); }, stop);
    } catch (const media::MediaError& error) {
        using R = media::FailureReason;
        // A source that fails to read says so as decoding it would have.
        if (error.reason() == R::truncated || error.reason() == R::damaged || error.reason() == R::readFailed)
            throw ToolError(withDescription("Audio decoding stopped. ", error.what()), error.reason());
        throw;
    }
    // Asked once more after the copy, so that a stop which came during its last packets isn't
    // followed by naming the file.
    checkCancelled(stop);
    return installWhenReady(staged, destination, stop, naming, identity.source, beforeNaming, progress);
}

// Errors leave here as they were thrown, for convert to sort out. The routes are tried in order,
// copy, segments, asset writer, audio file, and the first one that installs a file returns its
// path.
std::filesystem::path convertChecked(const AudioJob& job, const AudioSettings& settings,
                                     const std::filesystem::path& destination,
                                     const std::function<void(double)>& progress, const std::stop_token& stop,
                                     ConversionTrace* trace, const std::function<void()>& beforeNaming, int threads,
                                     NamingPolicy naming)
{
    auto asset = media::MediaAsset::open(job.url(), stop);
    auto tracks = asset.audioTracks();
    if (tracks.empty())
        throw ToolError(media::FailureReason::noAudio);
    // This has to come before the track is used as an index. job.track counts from 0 and the
    // message from 1: with two tracks, a job.track of 2 is refused and reported as track 3.
    if (job.track < 0 || job.track >= static_cast<std::int64_t>(tracks.size()))
        throw ToolError(media::missingTrackSentence(static_cast<std::int64_t>(tracks.size()), job.track + 1),
                        media::FailureReason::noSuchTrack);
    media::AssetTrack track = tracks[static_cast<std::size_t>(job.track)];
    auto description = asset.streamDescription(track);

    // A job's track list comes from inspection; should it not reach the chosen
    // track, the container's own channel count stands in rather than reading past it.
    std::int64_t sourceChannels = job.track < static_cast<std::int64_t>(job.tracks.size())
                                      ? job.tracks[static_cast<std::size_t>(job.track)].channels()
                                      : (description ? description->channelsPerFrame : 2);
    // Without a stream description only the channel count is set, and the other members keep their
    // defaults.
    SourceTrack source{sourceChannels};
    if (description) {
        source.sampleRate = description->sampleRate;
        source.bits = description->sourceBits;
        using Coding = media::StreamDescription::Coding;
        // Each coding is mapped by name rather than cast, so the two enums needn't keep the same
        // order.
        switch (description->coding) {
        case Coding::aac: source.coding = SourceTrack::Coding::aac; break;
        case Coding::alac: source.coding = SourceTrack::Coding::alac; break;
        case Coding::pcm: source.coding = SourceTrack::Coding::pcm; break;
        case Coding::flac: source.coding = SourceTrack::Coding::flac; break;
        case Coding::mp3: source.coding = SourceTrack::Coding::mp3; break;
        case Coding::opus: source.coding = SourceTrack::Coding::opus; break;
        case Coding::other: source.coding = SourceTrack::Coding::other; break;
        }
    }
    const OutputDescription output = describeOutput(settings, source);
    // Copying leaves before loudness and segments come up, since a gain can't be applied to
    // packets that stay as they are.
    if (output.codec == OutputDescription::Codec::copy)
        return copyAsItIs(job, asset, track, output, destination, ConversionProgress(job.duration, progress), stop,
                          beforeNaming,
                          naming);

    // True only for linear PCM whose sample format AudioFormat can name. The measuring passes, the
    // segments and the reader set up below all go by this one answer, so that they read the track
    // alike.
    bool plainPCM = false;
    if (description && description->isLinearPCM) {
        auto format = AudioFormat::fromStreamDescription(*description);
        plainPCM = format && format->commonFormat() != media::CommonFormat::other;
    }

    // Frames encoded side by side need no segments, so they keep every thread.
    const int encoderThreads = threads;
    // The measuring pass takes the first part of the file's progress, the conversion the rest.
    std::function<void(double)> conversionProgress = progress;
    std::optional<media::LevelAdjustment> level;
    if (output.loudness) {
        const double share = measuringShare(output);
        // Squeezes the pass's 0 to 1 into 0 to share: with a share of 0.3, half of the measuring
        // reports 0.15.
        ConversionProgress measuring(job.duration, [&](double f) {
            if (progress)
                progress(share * f);
        });
        LoudnessReport report = measureLoudness(asset, track, plainPCM, output, measuring, stop, threads);
        level = levelFor(report, *output.loudness);
        // Each pass that measures the limited output takes the same share of what is left.
        double done = share;
        if (level)
            makeUpForLimiting(*level, report, *output.loudness, [&](const media::LevelAdjustment& limited) {
                const double from = done;
                // With a share of 0.3, done goes from 0.3 to 0.51 and then to 0.657. However many
                // passes there are, a share below 1 leaves something for the conversion, and
                // progress doesn't step back.
                done += share * (1.0 - done);
                ConversionProgress pass(job.duration, [&progress, from, width = done - from](double f) {
                    if (progress)
                        progress(from + width * f);
                });
                // Reads the track again with the limited level applied and hands back only what
                // that pass measured.
                return measureLoudness(asset, track, plainPCM, output, pass, stop, threads, limited).measured;
            });
        if (trace)
            trace->loudness = report;
        // done is copied because it ends with this block while the function lives on; progress
        // belongs to the caller and can be held by reference. With done at 0.3, half of the
        // conversion reports 0.65.
        conversionProgress = [&progress, done](double f) {
            // The end is passed on as exactly 1.0, so that rounding in the sum can't leave it
            // slightly short.
            if (progress)
                progress(f >= 1.0 ? 1.0 : done + (1.0 - done) * f);
        };
    }

    if (threads > 1) {
        // Has a progress of its own, so the sequential run, should it follow, starts with a fresh
        // one that hasn't counted any buffers.
        ConversionProgress segmentedProgress(job.duration, conversionProgress);
        SegmentedConversion segmented{job,     asset,   track,  plainPCM, output,       destination,
                                      threads, segmentedProgress, stop, beforeNaming, trace, naming, level};
        // No path isn't an error: the sequential run below then converts the whole track.
        if (std::optional<std::filesystem::path> installed = segmented.run())
            return *installed;
    }

    // Declared before c and cleanUp, which both refer to it, so that it is destroyed after them.
    media::AssetReader reader(asset, stop);
    if (!reader.canAddOutput(track, !plainPCM))
        throw ToolError(media::FailureReason::trackUnreadable);
    reader.addOutput(track, !plainPCM);

    // Initialised by position, so the order has to follow Conversion's members. The staged file is
    // opened only here, after the reader has accepted the track.
    Conversion c{job,
                 settings,
                 destination,
                 stop,
                 trace,
                 reader,
                 stagedFile(destination),
                 output,
                 identityOf(asset, track, job),
                 asset.trackDurationSeconds(track),
                 ConversionProgress(job.duration, conversionProgress),
                 beforeNaming,
                 naming,
                 level,
                 encoderThreads};
    // From here every exit stops reading first; the staged file, unless
    // installed, goes when c does, after the writers that borrow it.
    struct CleanUp {
        media::AssetReader& reader;
        ~CleanUp() { reader.cancelReading(); }
    } cleanUp{reader};

    if (!reader.startReading())
        throw ToolError(withDescription("Couldn’t start audio decoding. ", reader.errorDescription()), reader.errorReason());

    if (output.codec == OutputDescription::Codec::aac) {
        media::AacSettings aac{static_cast<double>(output.sampleRate), output.channels, output.bitRate,
                               c.identity, level};
        // When no writer can be made, or it won't take these settings, control falls through to
        // the audio file. That still works with the same reader and staged file, as no buffer has
        // been taken yet.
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

media::AudioFileSettings fileSettings(const OutputDescription& out)
{
    using Container = media::AudioFileSettings::Container;
    using Format = media::AudioFileSettings::Format;
    // In OutputDescription::Container's order.
    static constexpr std::pair<Container, Format> containers[] = {
        {Container::m4a, Format::mpeg4AAC}, {Container::wav, Format::linearPCM}, {Container::aiff, Format::linearPCM},
        {Container::flac, Format::flac},    {Container::mp3, Format::mp3},       {Container::ogg, Format::opus},
    };
    media::AudioFileSettings s;
    // The enum's value is the index, so adding or moving a container there needs the same change
    // in the table. For example, wav picks linearPCM and ogg picks opus.
    std::tie(s.container, s.format) = containers[static_cast<std::size_t>(out.container)];
    s.sampleRate = static_cast<double>(out.sampleRate);
    s.channels = out.channels;
    s.bitRate = out.bitRate;
    s.bitDepth = out.bitDepth;
    s.isFloat = false;
    s.isBigEndian = out.bigEndian;
    s.isNonInterleaved = false;
    // Set for FLAC alone; other codecs keep the default of AudioFileSettings.
    if (out.codec == OutputDescription::Codec::flac)
        s.blockFrames = static_cast<int>(out.blockFrames);
    return s;
}

// A larger buffer is kept for a smaller request: after 4096 frames, a call for 1024 in the same
// format returns the same one, so callers mustn't take its capacity for their frame count. The
// pointer leads into holder and ends when a later call replaces the buffer.
PcmBuffer* reuseBuffer(std::optional<PcmBuffer>& holder, const AudioFormat& format, std::uint32_t capacity)
{
    if (!holder || !(holder->format() == format) || holder->frameCapacity() < capacity) {
        // The old buffer goes first, so that both are never held at once. If the new one can't be
        // made, holder stays empty and the next call tries again.
        holder.reset();
        holder = PcmBuffer::make(format, capacity);
    }
    return holder ? &*holder : nullptr;
}

std::optional<std::uint32_t> conversionCapacity(std::int64_t frames, double inputRate, double outputRate)
{
    // 1024 frames from 44100 to 48000 Hz come to 1114.6, rounded up to 1115, plus 256 makes 1371.
    double capacity = std::ceil(static_cast<double>(frames) * outputRate / inputRate) + 256;
    // Tested before the cast, because converting a double that doesn't fit the integer type is
    // undefined. An input rate of 0 gives infinity or NaN and is refused here; 4294967296 is 2 to
    // the power of 32, one more than the type can hold.
    if (!std::isfinite(capacity) || capacity < 1 || capacity >= 4294967296.0)
        return std::nullopt;
    return static_cast<std::uint32_t>(capacity);
}

std::filesystem::path convert(const AudioJob& job, const AudioSettings& settings,
                              const std::filesystem::path& destination, const std::function<void(double)>& progress,
                              std::stop_token stop, ConversionTrace* trace, const std::function<void()>& beforeNaming,
                              int threads, NamingPolicy naming)
{
    try {
        // stop and the other arguments are passed on by reference; they outlive the call, as this
        // function waits for it to return.
        return convertChecked(job, settings, destination, progress, stop, trace, beforeNaming, threads, naming);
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
