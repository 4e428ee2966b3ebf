#include "SeekProbe.h"

#include "AssetReader.h"
#include "AudioFormat.h"
#include "detail/IndexedPackets.h"
#include "detail/SampleBufferImpl.h"

#include <cmath>
#include <vector>

namespace media {

namespace {

struct Trial {
    std::vector<std::uint8_t> bytes;
    std::optional<StreamDescription> format;
    double start = 0; // seconds, of the first buffer
    bool complete = false;
};

// Frames [from, from + frames) of the track, read after a seek with preRoll frames to settle.
// frames 0 reads only the first buffer, from the start, with no range.
Trial read(const MediaAsset& asset, AssetTrack track, const std::shared_ptr<const TrackIndex>& index,
           std::int64_t from, std::int64_t frames, std::int64_t preRoll, int rate, const std::stop_token& stop)
{
    Trial trial;
    AssetReader reader(asset, index, stop);
    if (!reader.canAddOutput(track, true))
        return trial;
    reader.addOutput(track, true);
    if (frames > 0)
        reader.setFrameRange(from, from + frames, preRoll, rate);
    if (!reader.startReading())
        return trial;
    while (auto buffer = reader.copyNextSampleBuffer()) {
        const SampleBuffer::Impl& b = buffer->impl();
        if (!trial.format) {
            trial.format = b.description;
            trial.start = b.presentationTime;
        } else if (!(AudioFormat::fromStreamDescription(b.description)
                     == AudioFormat::fromStreamDescription(*trial.format))) {
            return trial; // the format changed: no single rate to count frames in
        }
        if (b.data && b.size > 0)
            trial.bytes.insert(trial.bytes.end(), b.data, b.data + b.size);
        if (frames == 0) {
            trial.complete = true;
            return trial;
        }
    }
    trial.complete = reader.status() == AssetReader::Status::completed;
    return trial;
}

// Frames at rate from timestamp from to timestamp to of the index's time base;
// nothing when the difference leaves 64 bits.
std::optional<std::int64_t> framesBetween(std::int64_t from, std::int64_t to, const TrackIndex& index, int rate)
{
    std::int64_t span = 0;
    if (__builtin_sub_overflow(to, from, &span) || span < 0)
        return std::nullopt;
    return av_rescale_q(span, index.timeBase, AVRational{1, rate});
}

} // namespace

std::optional<SeekProbe> probeSeeking(const MediaAsset& asset, AssetTrack track,
                                      const std::shared_ptr<const TrackIndex>& index, std::int64_t preRoll,
                                      std::stop_token stop)
{
    if (!index || index->entries.empty())
        return std::nullopt;
    // The first buffer says what the decoder gives, whatever the container
    // states, and where the track's first presented frame stands.
    const Trial first = read(asset, track, index, 0, 0, 0, 0, stop);
    if (!first.format || first.format->sampleRate < 1 || first.format->sampleRate > INT32_MAX
        || !(std::fabs(first.start * first.format->sampleRate) < 9.0e18))
        return std::nullopt;
    const int rate = static_cast<int>(first.format->sampleRate);
    SeekProbe probe;
    probe.decodedRate = first.format->sampleRate;
    probe.layout = first.format->layout();
    // Every count below comes from the index's timestamps, never from a
    // duration a header claims: it can't leave the range of its integers.
    const std::int64_t startTs = av_rescale_q(std::llround(first.start * rate), AVRational{1, rate}, index->timeBase);
    const std::optional<std::int64_t> beforeStart = framesBetween(index->entries.front().timestamp, startTs, *index, rate);
    const std::optional<std::int64_t> presented = framesBetween(startTs, index->end, *index, rate);
    if (!beforeStart || !presented || *presented <= 0)
        return std::nullopt;
    probe.firstFrame = av_rescale_q(startTs, index->timeBase, AVRational{1, rate});
    probe.frames = *presented;
    // Two seconds read after a seek must be the very frames a read from the
    // start gives there. Near the start that costs little to check against
    // the read from the start itself, and it tells the usual case of noise
    // substitution (coded from the first seconds on) at once. Then two seconds
    // at a quarter, half and three quarters of the track, each once after the
    // usual settling time and once after four times as much: a decoder that
    // settles gives the same bits. Noise substitution may code only some
    // stretches, so one place alone could miss it.
    const std::int64_t frames = 2 * static_cast<std::int64_t>(rate);
    const std::int64_t early = probe.firstFrame + 4 * preRoll + frames;
    if (probe.frames / 4 < 4 * preRoll + frames)
        return std::nullopt;
    // A pre-roll past the track's start makes the read start where a read from the start does.
    const Trial fromStart = read(asset, track, index, early, frames, early - probe.firstFrame + rate, rate, stop);
    const Trial afterSeek = read(asset, track, index, early, frames, preRoll, rate, stop);
    if (!fromStart.complete || !afterSeek.complete || fromStart.bytes.empty())
        return std::nullopt;
    if (fromStart.bytes != afterSeek.bytes)
        return probe;
    probe.settlesAfterSeek = true;
    for (const std::int64_t quarter : {1, 2, 3}) {
        const std::int64_t offset = probe.frames / 4 * quarter;
        if (offset < 4 * preRoll + frames)
            return std::nullopt;
        const std::int64_t at = probe.firstFrame + offset;
        const Trial near = read(asset, track, index, at, frames, preRoll, rate, stop);
        const Trial far = read(asset, track, index, at, frames, 4 * preRoll, rate, stop);
        if (!near.complete || !far.complete || !near.format || near.bytes.empty()
            || near.format->sampleRate != first.format->sampleRate)
            return std::nullopt;
        if (near.bytes != far.bytes) {
            probe.settlesAfterSeek = false;
            break;
        }
    }
    return probe;
}

} // namespace media
