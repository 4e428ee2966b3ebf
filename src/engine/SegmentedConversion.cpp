#include "SegmentedConversion.h"

#include "Convert.h"
#include "OutputPlacement.h"
#include "SegmentPlan.h"
#include "ToolError.h"
#include "platform/files/StagedOutput.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/LevelFilter.h"
#include "platform/media/MediaError.h"
#include "platform/media/SeekProbe.h"
#include "platform/media/SegmentedAudioFile.h"
#include "platform/media/SegmentedPacketFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <span>
#include <thread>
#include <variant>

namespace {

using media::AudioConverter;
using media::AudioFormat;
using media::PcmBuffer;

constexpr std::int64_t endOfTrack = std::numeric_limits<std::int64_t>::max();

// Decoded frames a reader decodes before its stretch to settle the decoder
// (AAC needs one frame for its overlap; this is ample for every common codec).
constexpr std::int64_t decoderPreRoll = 8192;
// Output frames the resampler runs through before they count.
constexpr std::int64_t converterPreRoll = 4096;
// What a lossy encoder must see past a segment's last kept packet: AAC's
// next packet overlaps it and the encoder looks a frame ahead; Opus looks
// 312 samples ahead of its 960-sample frames.
constexpr std::int64_t encoderTail = 4 * 1024;
// PCM output frames around each boundary that two neighbouring segments both
// make, to prove they agree there.
constexpr std::int64_t seamCheck = 4096;
// What a segment holds beside its reader's index (the decoder, the encoder, a
// few buffers, most of them a channel's worth each), and what all segments
// together may add to a sequential run. The lossy encoders fit in it (resident,
// measured after a few seconds of audio): AAC's 1.4 MiB, Opus's 0.25 MiB for
// stereo to 0.5 MiB for 8 channels.
constexpr std::int64_t segmentWorkingBytes = 1536 << 10;
constexpr std::int64_t segmentBytesPerChannel = 512 << 10;
// PCM is done long before the budget would matter; AAC and Opus need every thread they can get.
constexpr std::int64_t pcmSegmentsBudget = 40 << 20;
constexpr std::int64_t lossySegmentsBudget = 56 << 20;
// Shortest segments, in seconds of output.
constexpr double shortestLossySegment = 20;
constexpr double shortestPcmSegment = 5;

void checkCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

PcmBuffer& reuse(std::optional<PcmBuffer>& holder, const AudioFormat& format, std::optional<std::uint32_t> capacity)
{
    PcmBuffer* buffer = capacity ? reuseBuffer(holder, format, *capacity) : nullptr;
    if (!buffer)
        throw ToolError("Couldn’t allocate an audio buffer.", media::FailureReason::noMemory);
    return *buffer;
}

struct Worker {
    int index = 0;
    SegmentPlan::Segment segment;
    std::int64_t readFrom = 0;   // decoded frames
    std::int64_t readTo = endOfTrack;
    std::int64_t convertedFrom = 0; // the output frame the converter's first output stands for
    std::int64_t feedFrom = 0;   // output frames handed to the writer
    std::int64_t feedTo = endOfTrack;
    std::int64_t levelFrom = 0;  // output frames through the level change, which gives them out later
    std::int64_t levelTo = endOfTrack;
    bool last = false;
    bool checkDraws = false; // learn whether its packets draw from the decoder's lasting state

    // What the run found.
    std::int64_t fedEnd = 0;          // one past the last output frame handed on
    std::vector<float> seamBefore;    // PCM: frames [first - seamCheck, first) as this segment made them
    std::vector<float> seamAfter;     // PCM: frames [end - seamCheck, end) as this segment wrote them
    std::vector<float> gainsBefore;   // the limiter's gains of the same frames
    std::vector<float> gainsAfter;
    std::int64_t damagedPackets = 0;  // in the segment's own frames
    bool damaged = false;             // its reader gave up on damage
    bool drawsState = false;          // its packets draw from the decoder's lasting state
};

} // namespace

std::optional<std::filesystem::path> SegmentedConversion::run()
{
    using Segments = OutputFormat::Segments;
    // AAC's, Opus's and MP3's segments start early and only sound the same; PCM's are exact.
    const bool lossy = output.segments == Segments::preRolled;
    if (threads < 2 || output.segments == Segments::none)
        return std::nullopt;

    // Segments find their place by timestamps, so those must count every
    // frame; every segment reads by one shared copy of the track's index.
    const std::shared_ptr<const media::TrackIndex> index = asset.trackIndex(track, stop);
    if (!index || !media::hasContinuousTimestamps(*index))
        return std::nullopt;

    const std::optional<media::SeekProbe> probe = media::probeSeeking(asset, track, index, decoderPreRoll, stop);
    checkCancelled(stop);
    // PCM must come out bit for bit as a sequential run makes it; AAC and Opus
    // only have to sound the same, which a decoder that differs in noise still does.
    if (!probe || (!lossy && !probe->settlesAfterSeek) || probe->decodedRate != std::floor(probe->decodedRate))
        return std::nullopt;
    const std::int64_t inRate = static_cast<std::int64_t>(probe->decodedRate);
    const std::int64_t outRate = output.sampleRate;
    if (inRate <= 0 || outRate <= 0)
        return std::nullopt;
    const std::int64_t common = std::gcd(inRate, outRate);
    const std::int64_t inPeriod = inRate / common;
    const std::int64_t outPeriod = outRate / common;
    // A level change's limiter starts in each segment early enough to have
    // settled as the sequential one has before the seam's check (which
    // compares its output and its gains), and runs past the segment's last
    // fed frame as far as it looks ahead.
    const std::int64_t levelPreRoll =
        level ? media::LevelFilter::settlingFrames(*level, static_cast<int>(outRate)) + seamCheck : 0;
    const std::int64_t levelLookAhead =
        level ? media::LevelFilter::lookAheadFrames(*level, static_cast<int>(outRate)) : 0;

    // The output's length as the index presents it, which its integers can
    // hold (a header's claimed duration may not).
    const auto outputFrames = static_cast<std::int64_t>(
        std::min<__int128>(static_cast<__int128>(probe->frames) * outRate / inRate, INT64_MAX / 4));
    SegmentPlan::Input planning;
    planning.frames = outputFrames;
    planning.grid = output.blockFrames;
    planning.preRoll = (lossy ? output.encoderPreRoll : converterPreRoll) + levelPreRoll;
    planning.minimum = static_cast<std::int64_t>((lossy ? shortestLossySegment : shortestPcmSegment) * outRate);
    planning.threads = threads;
    // Every segment reads by the one shared index, and costs its working memory alone.
    planning.bytesPerSegment =
        segmentWorkingBytes + segmentBytesPerChannel * std::max(output.channels, probe->layout.channels());
    planning.sharedBytes = media::trackIndexBytes(*index);
    planning.memoryBudget = lossy ? lossySegmentsBudget : pcmSegmentsBudget;
    // The last segment must start well before the end the index promises, so
    // that every other one finds all of its frames.
    planning.frames -= outRate;
    const SegmentPlan plan = SegmentPlan::make(planning);
    if (!plan.parallel())
        return std::nullopt;

    // The processing format every segment converts to, as the sequential run's
    // writers take it: the decoder's own positions, but AAC's mono or stereo.
    const bool aac = output.codec == OutputDescription::Codec::aac;
    const media::ChannelLayout layout = !aac && probe->layout.channels() == output.channels
                                            ? probe->layout
                                            : media::ChannelLayout::standard(output.channels);
    const AudioFormat processing = AudioFormat::float32Interleaved(static_cast<double>(outRate), layout);

    // What a format's segments code past their end beside the encoder's own look-ahead (MP3's seams).
    const std::int64_t codedPastEnd = lossy ? media::SegmentedPacketFile::codedPastEnd(fileSettings(output)) : 0;
    std::vector<Worker> workers(plan.segments.size());
    for (std::size_t i = 0; i < workers.size(); ++i) {
        Worker& w = workers[i];
        w.index = static_cast<int>(i);
        w.segment = plan.segments[i];
        w.last = i + 1 == workers.size();
        w.feedFrom = lossy ? std::max<std::int64_t>(0, w.segment.first - output.encoderPreRoll) : w.segment.first;
        w.feedTo = w.last ? endOfTrack : w.segment.end + (lossy ? encoderTail + codedPastEnd : 0);
        w.levelFrom = std::max<std::int64_t>(0, w.feedFrom - levelPreRoll);
        w.levelTo = w.last ? endOfTrack : w.feedTo + levelLookAhead;
        // The resampler starts on its period, so that its every output frame
        // lines up with the sequential run's; what it makes before feedFrom
        // (and the level change's start) settles it.
        const std::int64_t settleFrom =
            std::max<std::int64_t>(0, std::min(w.feedFrom - seamCheck, w.levelFrom) - converterPreRoll);
        w.convertedFrom = settleFrom / outPeriod * outPeriod;
        w.readFrom = w.convertedFrom / outPeriod * inPeriod;
        w.readTo = w.last ? endOfTrack : (w.levelTo / outPeriod + 2) * inPeriod + converterPreRoll;
        w.checkDraws = !lossy && !plainPCM;
    }

    // The output, and for AAC, Opus and MP3 a spill beside it for each later segment's packets.
    const std::filesystem::path folder = destination.parent_path();
    files::StagedOutput staged = stagedFile(destination);
    std::vector<files::StagedOutput> spills;
    std::vector<int> spillDescriptors;
    media::AudioFileSettings settings = fileSettings(output);
    settings.layout = layout;
    settings.identity = identityOf(asset, track, job);
    std::variant<std::monostate, media::SegmentedAudioFile, media::SegmentedPacketFile> file;
    if (lossy) {
        for (std::size_t i = 1; i < workers.size(); ++i) {
            spills.push_back(files::StagedOutput::create(folder.empty() ? std::filesystem::path(".") : folder));
            spillDescriptors.push_back(spills.back().descriptor());
        }
        file.emplace<media::SegmentedPacketFile>(
            media::SegmentedPacketFile::openForWriting(staged.descriptor(), settings, spillDescriptors));
    } else {
        settings.expectedFrames = outputFrames;
        file.emplace<media::SegmentedAudioFile>(
            media::SegmentedAudioFile::openForWriting(staged.descriptor(), settings));
    }

    std::stop_source cancel;
    std::stop_callback forward(stop, [&] { cancel.request_stop(); });
    std::mutex mutex;
    std::condition_variable done;
    std::size_t running = workers.size();
    std::exception_ptr failure;
    std::atomic<std::int64_t> framesDone{0};

    auto work = [&](Worker& w) {
        const std::stop_token token = cancel.get_token();
        media::AssetReader reader(asset, index, token);
        if (!reader.canAddOutput(track, !plainPCM))
            throw ToolError(media::FailureReason::trackUnreadable);
        reader.addOutput(track, !plainPCM);
        // Output frame 0 is the track's first presented frame, in every segment alike.
        reader.setFrameRange(probe->firstFrame + w.readFrom, w.last ? endOfTrack : probe->firstFrame + w.readTo,
                             decoderPreRoll, static_cast<int>(inRate));
        // Each damaged packet is counted by the segment whose own frames it starts in.
        auto inputFrame = [&](std::int64_t outputFrame) {
            return probe->firstFrame + static_cast<std::int64_t>(static_cast<__int128>(outputFrame) * inRate / outRate);
        };
        reader.setOwnFrames(w.index == 0 ? std::numeric_limits<std::int64_t>::min() : inputFrame(w.segment.first),
                            w.last ? endOfTrack : inputFrame(w.segment.end));
        if (!reader.startReading())
            throw ToolError("Couldn’t start audio decoding. " + reader.errorDescription(), reader.errorReason());

        std::optional<media::SegmentedAudioFile::Segment> pcm;
        std::optional<media::SegmentedPacketFile::Segment> encoded;
        if (auto* f = std::get_if<media::SegmentedAudioFile>(&file))
            pcm.emplace(f->segment(w.segment.first));
        else
            encoded.emplace(std::get<media::SegmentedPacketFile>(file).segment(
                w.index, w.feedFrom, w.index == 0 ? std::numeric_limits<std::int64_t>::min() : w.segment.first,
                w.last ? endOfTrack : w.segment.end));

        std::int64_t at = w.convertedFrom; // the output frame the next converted one stands for
        std::int64_t levelledAt = w.levelFrom; // and the next one out of the level change
        std::optional<PcmBuffer> scratch;
        std::optional<PcmBuffer> levelScratch;
        const std::size_t frameFloats = static_cast<std::size_t>(processing.channels());
        // Frames [from, to) of buffer, whose first is frame first; the whole buffer when that is all of it.
        auto cut = [&](std::optional<PcmBuffer>& holder, const PcmBuffer& buffer, std::int64_t first, std::int64_t from,
                       std::int64_t to) -> const PcmBuffer& {
            if (from == first && to == first + buffer.frameLength())
                return buffer;
            const auto count = static_cast<std::uint32_t>(to - from);
            PcmBuffer& part = reuse(holder, processing, count);
            std::memcpy(part.plane(0), reinterpret_cast<const float*>(buffer.plane(0)) + (from - first) * frameFloats,
                        count * frameFloats * sizeof(float));
            part.setFrameLength(count);
            return part;
        };
        // Keeps frames [a, b) of what the segment makes and their gains (if any), from frames that start at first.
        auto keep = [&](std::vector<float>& samples, std::vector<float>& gains, const float* made,
                        std::span<const float> madeGains, std::int64_t first, std::int64_t a, std::int64_t b) {
            if (a >= b)
                return;
            samples.insert(samples.end(), made + (a - first) * frameFloats, made + (b - first) * frameFloats);
            if (!madeGains.empty())
                gains.insert(gains.end(), madeGains.begin() + (a - first), madeGains.begin() + (b - first));
        };
        // Hands on the part of frames [first, first + n) the segment feeds, and keeps its seams.
        auto place = [&](const PcmBuffer& made, std::int64_t first, std::span<const float> gains) {
            const std::int64_t n = made.frameLength();
            const std::int64_t from = std::max(first, w.feedFrom);
            const std::int64_t to = std::min(first + n, w.feedTo);
            const auto* samples = reinterpret_cast<const float*>(made.plane(0));
            if (!encoded && w.index > 0)
                keep(w.seamBefore, w.gainsBefore, samples, gains, first, std::max(first, w.segment.first - seamCheck),
                     std::min(first + n, w.segment.first));
            if (from < to) {
                // Only a buffer that runs past the segment's edges is cut to them.
                const PcmBuffer* part = &cut(scratch, made, first, from, to);
                if (!encoded) {
                    pcm->write(*part);
                    if (!w.last)
                        keep(w.seamAfter, w.gainsAfter, samples, gains, first,
                             std::max(from, w.segment.end - seamCheck), to);
                } else {
                    encoded->write(*part);
                }
                const std::int64_t own = std::min(to, w.segment.end) - std::max(from, w.segment.first);
                if (own > 0)
                    framesDone += own;
                w.fedEnd = to;
            }
        };
        std::optional<media::LevelFilter> filter;
        if (level)
            filter.emplace(*level, processing);
        const media::LevelFilter::Sink levelled = [&](const PcmBuffer& made, std::span<const float> gains) {
            place(made, levelledAt, gains);
            levelledAt += made.frameLength();
        };
        // Converted frames [at, at + n): through the level change, from where it starts, when there is one.
        auto take = [&](const PcmBuffer& converted) {
            const std::int64_t n = converted.frameLength();
            if (!filter) {
                place(converted, at, {});
            } else {
                const std::int64_t from = std::max(at, w.levelFrom);
                const std::int64_t to = std::min(at + n, w.levelTo);
                if (from < to)
                    filter->process(cut(levelScratch, converted, at, from, to), levelled);
            }
            at += n;
        };

        std::optional<AudioConverter> converter;
        std::optional<PcmBuffer> input;
        std::optional<PcmBuffer> converted;
        while (auto sample = reader.copyNextSampleBuffer()) {
            checkCancelled(token);
            const std::int64_t n = sample->numSamples();
            if (n == 0)
                continue;
            auto description = sample->formatDescription();
            auto format = description ? AudioFormat::fromStreamDescription(*description) : std::nullopt;
            if (!format || n > std::numeric_limits<std::uint32_t>::max())
                throw ToolError("Couldn’t allocate an audio buffer.", media::FailureReason::noMemory);
            PcmBuffer& in = reuse(input, *format, static_cast<std::uint32_t>(n));
            in.setFrameLength(static_cast<std::uint32_t>(n));
            if (!sample->copyPCMData(0, n, in))
                throw ToolError("Couldn’t read PCM samples.", media::FailureReason::conversionFailed);
            if (*format == processing) {
                take(in);
            } else {
                if (!converter || !(converter->inputFormat() == *format)) {
                    converter = AudioConverter::make(*format, processing);
                    if (!converter)
                        throw ToolError("Couldn’t convert to the selected sample rate.",
                                        media::FailureReason::conversionFailed);
                }
                PcmBuffer& out =
                    reuse(converted, processing, conversionCapacity(n, format->sampleRate(), processing.sampleRate()));
                bool supplied = false;
                std::string error;
                if (converter->convert(out, &error, [&](AudioConverter::InputStatus& status) -> const PcmBuffer* {
                        status = supplied ? AudioConverter::InputStatus::noDataNow
                                          : AudioConverter::InputStatus::haveData;
                        return std::exchange(supplied, true) ? nullptr : &in;
                    }) == AudioConverter::OutputStatus::error)
                    throw ToolError(error.empty() ? "Couldn’t resample the audio." : error,
                                    media::FailureReason::conversionFailed);
                take(out);
            }
            if (at >= w.levelTo)
                break;
        }
        checkCancelled(token);
        if (reader.status() == media::AssetReader::Status::failed
            && reader.errorReason() == media::FailureReason::audioDamaged) {
            // Too much damage for this part alone: the sequential run, which
            // reads the track as a whole, gives the verdict.
            w.damaged = true;
            cancel.request_stop();
            return;
        }
        if (reader.status() == media::AssetReader::Status::failed)
            throw ToolError("Audio decoding stopped. " + reader.errorDescription(), reader.errorReason());
        // Its thread may be decoding ahead; once stopped, its count is this segment's.
        reader.cancelReading();
        w.damagedPackets = reader.damagedPackets();
        if (w.last && converter) {
            PcmBuffer& out = reuse(converted, processing, 4096);
            for (;;) {
                std::string error;
                const auto status = converter->convert(out, &error, [](AudioConverter::InputStatus& s) -> const PcmBuffer* {
                    s = AudioConverter::InputStatus::endOfStream;
                    return nullptr;
                });
                if (status == AudioConverter::OutputStatus::error)
                    throw ToolError(error.empty() ? "Couldn’t finish resampling the audio." : error,
                                    media::FailureReason::conversionFailed);
                if (out.frameLength() == 0)
                    break;
                take(out);
                if (status == AudioConverter::OutputStatus::endOfStream)
                    break;
            }
        }
        if (w.last && filter)
            filter->finish(levelled);
        if (encoded)
            encoded->finish();
        if (pcm)
            pcm->finish();
        if (w.checkDraws)
            w.drawsState = media::drawsDecoderState(asset, track, index, probe->firstFrame + w.readFrom - decoderPreRoll,
                                                    w.last ? endOfTrack : probe->firstFrame + w.readTo,
                                                    static_cast<int>(inRate), token);
    };

    std::vector<std::jthread> pool;
    pool.reserve(workers.size());
    for (Worker& w : workers) {
        pool.emplace_back([&, &w = w] {
            try {
                work(w);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                cancel.request_stop();
            }
            std::lock_guard lock(mutex);
            --running;
            done.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            done.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            progress.bufferHandled(static_cast<double>(framesDone.load()) / static_cast<double>(outRate));
            lock.lock();
        }
    }
    pool.clear();
    checkCancelled(stop);
    if (std::any_of(workers.begin(), workers.end(), [](const Worker& w) { return w.damaged; }))
        return std::nullopt;
    // Segments that can't be joined leave a sound file to the sequential run.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const media::SegmentsDontMeet&) {
            return std::nullopt;
        }
    }
    // The damage of the segments that stand, judged as the sequential run judges the whole track.
    auto judgeDamage = [&](std::size_t standing, std::int64_t more) {
        std::int64_t damaged = more;
        for (std::size_t i = 0; i < standing; ++i)
            damaged += workers[i].damagedPackets;
        if (damaged * 10 > media::presentedPackets(*index))
            throw ToolError("Audio decoding stopped. "
                                + std::string(media::reasonSentence(media::FailureReason::audioDamaged)),
                            media::FailureReason::audioDamaged);
    };

    // Every segment but the last must have made all of its frames; one that
    // met the end early means the index promised more than the track holds,
    // and the sequential run is the one that gets that right.
    for (const Worker& w : workers)
        if (!w.last && w.fedEnd < std::min(w.feedTo, w.segment.end))
            return std::nullopt;
    if (!std::holds_alternative<media::SegmentedPacketFile>(file)) {
        // Neighbours that made different frames where both made them mean a
        // decoder that didn't settle after all (noise substitution coded only
        // later in the track): from that seam on, the frames are made again
        // by one read from the track's start, as the sequential run makes
        // them, over what the segments wrote; what comes before stands.
        std::size_t differs = 1;
        while (differs < workers.size() && workers[differs].seamBefore == workers[differs - 1].seamAfter
               && workers[differs].gainsBefore == workers[differs - 1].gainsAfter)
            ++differs;
        // A decoder that draws from a lasting state (noise substitution's
        // random state) draws in the sequential run from where the earlier
        // draws left it, in a segment from where it opened: every segment
        // that draws after an earlier one drew differs, wherever its seams are.
        const auto firstDraw = std::find_if(workers.begin(), workers.end(), [](const Worker& w) { return w.drawsState; });
        if (firstDraw != workers.end()) {
            const auto laterDraw = std::find_if(firstDraw + 1, workers.end(), [](const Worker& w) { return w.drawsState; });
            differs = std::min(differs, static_cast<std::size_t>(laterDraw - workers.begin()));
        }
        std::int64_t frames = workers.back().fedEnd;
        if (differs < workers.size()) {
            Worker redo;
            redo.index = workers[differs].index;
            redo.segment = {workers[differs].segment.first, endOfTrack};
            redo.last = true;
            redo.feedFrom = redo.segment.first;
            work(redo);
            checkCancelled(stop);
            if (redo.damaged)
                return std::nullopt;
            judgeDamage(differs, redo.damagedPackets);
            frames = redo.fedEnd;
            if (trace)
                trace->redoneFrom = redo.segment.first;
        }
        if (differs == workers.size())
            judgeDamage(workers.size(), 0);
        if (frames <= workers.back().segment.first)
            return std::nullopt;
        std::get<media::SegmentedAudioFile>(file).close(frames);
    } else {
        judgeDamage(workers.size(), 0);
        try {
            std::get<media::SegmentedPacketFile>(file).close();
        } catch (const media::SegmentsDontMeet&) {
            return std::nullopt;
        }
    }

    if (trace) {
        trace->segments = static_cast<int>(workers.size());
        for (std::size_t i = 1; i < workers.size(); ++i)
            trace->boundaries.push_back(workers[i].segment.first);
    }
    return installWhenReady(staged, destination, stop, naming, settings.identity.source, beforeNaming, progress);
}
