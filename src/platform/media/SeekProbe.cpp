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

std::optional<SeekProbe> probeSeeking(const std::filesystem::path& file, AssetTrack track, double seconds,
                                      std::int64_t preRoll, std::stop_token stop)
{
    // The first buffer says what the decoder gives, whatever the container states.
    const Trial first = read(file, track, 0, 0, 0, 0, stop);
    if (seconds <= 0 || !first.format || first.format->sampleRate < 1)
        return std::nullopt;
    // Two seconds at a quarter, half and three quarters of the track, each
    // once after the usual settling time and once after four times as much: a
    // decoder that settles gives the same bits. Noise substitution may code
    // only some stretches, so one place alone could miss it.
    const int rate = static_cast<int>(first.format->sampleRate);
    const std::int64_t frames = 2 * static_cast<std::int64_t>(rate);
    SeekProbe probe;
    probe.decodedRate = first.format->sampleRate;
    probe.layout = first.format->layout();
    probe.settlesAfterSeek = true;
    for (double share : {0.25, 0.5, 0.75}) {
        const std::int64_t at = static_cast<std::int64_t>(seconds * share * rate);
        if (at < 4 * preRoll + frames)
            return std::nullopt;
        const Trial near = read(file, track, at, frames, preRoll, rate, stop);
        const Trial far = read(file, track, at, frames, 4 * preRoll, rate, stop);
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
