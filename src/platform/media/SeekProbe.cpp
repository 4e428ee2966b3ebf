#include "SeekProbe.h"

#include "AssetReader.h"
#include "AudioFormat.h"
#include "MediaError.h"
#include "detail/IndexedPackets.h"
#include "detail/MediaAssetImpl.h"
#include "detail/OpenDecoder.h"
#include "detail/SampleBufferImpl.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <optional>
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

// FNV-1a over the samples of every frame a pass decodes, a 64-bit word at a
// time (byte by byte it cost more than the decoding). Each step is a
// bijection of the state, so passes that differ in a single word always hash apart.
struct PassHash {
    std::uint64_t value = 14695981039346656037ull;
    void add(const std::uint8_t* data, std::size_t size)
    {
        constexpr std::uint64_t prime = 1099511628211ull;
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            value = std::rotl(value ^ word, 31) * prime;
        }
        for (; i < size; ++i)
            value = (value ^ data[i]) * prime;
    }
    void add(const AVFrame& frame)
    {
        const auto format = static_cast<AVSampleFormat>(frame.format);
        const int bytes = av_get_bytes_per_sample(format);
        const int channels = frame.ch_layout.nb_channels;
        if (bytes <= 0 || channels <= 0 || frame.nb_samples <= 0)
            return;
        const bool planar = av_sample_fmt_is_planar(format);
        const std::size_t plane = static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(bytes)
                                * static_cast<std::size_t>(planar ? 1 : channels);
        for (int p = 0; p < (planar ? channels : 1); ++p)
            if (frame.extended_data[p])
                add(frame.extended_data[p], plane);
    }
};

} // namespace

bool drawsDecoderState(const MediaAsset& asset, AssetTrack track, const std::shared_ptr<const TrackIndex>& index,
                       std::int64_t from, std::int64_t to, int rate, std::stop_token stop)
{
    AVFormatContext* ctx = asset.impl_->demuxer->context();
    if (!index || rate <= 0 || track.index < 0 || static_cast<unsigned>(track.index) >= ctx->nb_streams)
        return true;
    detail::CodecContextPtr codec = detail::openDecoder(*ctx->streams[track.index]);
    detail::FramePtr frame(av_frame_alloc());
    detail::PacketPtr packet(av_packet_alloc());
    if (!codec || !frame || !packet)
        return true;
    try {
        detail::IndexedPackets packets(asset.path(), index, stop);
        const std::int64_t fromTs = av_rescale_q(std::max<std::int64_t>(from, 0), AVRational{1, rate}, index->timeBase);
        const std::int64_t toTs =
            to >= INT64_MAX / 4 ? INT64_MAX : av_rescale_q(to, AVRational{1, rate}, index->timeBase);
        // The packets from fromTs up to toTs (at most count of them) through
        // the decoder, which is flushed after; nothing when they can't be read.
        auto pass = [&](std::size_t count) -> std::optional<std::uint64_t> {
            PassHash hash;
            auto receive = [&] {
                while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
                    hash.add(*frame);
                    av_frame_unref(frame.get());
                }
            };
            packets.seek(fromTs);
            for (std::size_t sent = 0; sent < count; ++sent) {
                if (stop.stop_requested())
                    return std::nullopt;
                const detail::IndexedPackets::Result read = packets.next(*packet);
                if (read == detail::IndexedPackets::Result::end)
                    break;
                if (read != detail::IndexedPackets::Result::packet)
                    return std::nullopt;
                if (packet->pts != AV_NOPTS_VALUE && packet->pts >= toTs) {
                    av_packet_unref(packet.get());
                    break;
                }
                // A packet the decoder refuses is refused alike in every pass.
                if (avcodec_send_packet(codec.get(), packet.get()) == AVERROR(EAGAIN)) {
                    receive();
                    avcodec_send_packet(codec.get(), packet.get());
                }
                av_packet_unref(packet.get());
                receive();
            }
            avcodec_send_packet(codec.get(), nullptr);
            receive();
            avcodec_flush_buffers(codec.get());
            return hash.value;
        };
        // A flushed decoder gives another first frame than a freshly opened
        // one, so both compared passes start flushed: the first packet alone
        // comes before them (and draws as it will in each pass).
        if (!pass(1))
            return true;
        const std::optional<std::uint64_t> first = pass(std::numeric_limits<std::size_t>::max());
        const std::optional<std::uint64_t> second = first ? pass(std::numeric_limits<std::size_t>::max()) : std::nullopt;
        return !second || *first != *second;
    } catch (const MediaError&) {
        return true;
    }
}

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
