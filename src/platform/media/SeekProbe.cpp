#include "SeekProbe.h"

#include "AssetReader.h"
#include "AudioFormat.h"
#include "detail/SampleBufferImpl.h"

#include <cstring>
#include <vector>

namespace media {

namespace {

struct Trial {
    std::vector<std::uint8_t> bytes;
    std::optional<StreamDescription> format;
    bool complete = false;
};

// Frames [from, from + frames) of the track, read after a seek with preRoll frames to settle.
// frames 0 reads only the first buffer, from the start, with no range.
Trial read(const std::filesystem::path& file, AssetTrack track, std::int64_t from, std::int64_t frames,
           std::int64_t preRoll, int rate, const std::stop_token& stop)
{
    Trial trial;
    MediaAsset asset = MediaAsset::open(file, stop);
    AssetReader reader(asset, stop);
    if (!reader.canAddOutput(track, true))
        return trial;
    reader.addOutput(track, true);
    if (frames > 0)
        reader.setFrameRange(from, from + frames, preRoll, rate);
    if (!reader.startReading())
        return trial;
    while (auto buffer = reader.copyNextSampleBuffer()) {
        const SampleBuffer::Impl& b = buffer->impl();
        if (!trial.format)
            trial.format = b.description;
        else if (!(AudioFormat::fromStreamDescription(b.description)
                   == AudioFormat::fromStreamDescription(*trial.format)))
            return trial; // the format changed: no single rate to count frames in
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

} // namespace

std::optional<SeekProbe> probeSeeking(const std::filesystem::path& file, AssetTrack track, std::int64_t preRoll,
                                      std::stop_token stop)
{
    const double seconds = MediaAsset::open(file, stop).trackDurationSeconds(track);
    // The first buffer says what the decoder gives, whatever the container states.
    const Trial first = read(file, track, 0, 0, 0, 0, stop);
    if (seconds <= 0 || !first.format || first.format->sampleRate < 1)
        return std::nullopt;
    // A second from the middle, once after the usual settling time and once
    // after four times as much: a decoder that settles gives the same bits.
    const int rate = static_cast<int>(first.format->sampleRate);
    const std::int64_t middle = static_cast<std::int64_t>(seconds / 2 * rate);
    const std::int64_t frames = rate;
    if (middle < 4 * preRoll + frames)
        return std::nullopt;
    const Trial near = read(file, track, middle, frames, preRoll, rate, stop);
    const Trial far = read(file, track, middle, frames, 4 * preRoll, rate, stop);
    if (!near.complete || !far.complete || !near.format || near.bytes.empty()
        || near.format->sampleRate != first.format->sampleRate)
        return std::nullopt;
    SeekProbe probe;
    probe.decodedRate = near.format->sampleRate;
    probe.layout = near.format->layout();
    probe.settlesAfterSeek = near.bytes == far.bytes;
    return probe;
}

} // namespace media
