#include "AssetReader.h"

#include "AudioFormat.h"
#include "detail/BufferPool.h"
#include "detail/Demuxer.h"
#include "detail/ErrorText.h"
#include "detail/IndexedPackets.h"
#include "detail/LayoutRules.h"
#include "detail/OpenDecoder.h"
#include "detail/MediaAssetImpl.h"
#include "detail/PcmConversion.h"
#include "detail/PcmLayout.h"
#include "detail/SampleBufferImpl.h"
#include "detail/ThreadStage.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace media {

namespace {


// A decoder that keeps reporting errors without asking for more input would
// otherwise spin forever; real damage is always followed by a request for the next packet.
constexpr int maxErrorsWithoutInput = 64;

bool usableTimeBase(AVRational tb) { return tb.num > 0 && tb.den > 0; }

std::int64_t presentedPackets(const AVStream& stream)
{
    auto* s = const_cast<AVStream*>(&stream);
    std::int64_t packets = 0;
    for (int i = 0, n = avformat_index_get_entries_count(s); i < n; ++i)
        if (const AVIndexEntry* e = avformat_index_get_entry(s, i); e && !(e->flags & AVINDEX_DISCARD_FRAME))
            ++packets;
    return packets;
}

// A consumer faster than decoding sleeps until half of this is ready (see
// HandOff), so the length sets how often the two threads wake each other; the
// memory stays at this many buffers whatever the file's length.
constexpr std::size_t buffersAhead = 16;

using Status = AssetReader::Status;

// Demuxes and decodes one track. Once reading has started it is used by the
// decoding thread alone; status and error are its own view, which the caller
// sees only after taking every buffer produced before it.
struct Decoder {
    Decoder(std::shared_ptr<detail::Demuxer> shared, std::stop_token stopToken)
        : demuxer(std::move(shared)), stop(std::move(stopToken))
    {
    }

    enum class Read { packet, end, stopped };

    std::shared_ptr<detail::Demuxer> demuxer;
    // When set, packets come from the file by the shared index, and demuxer
    // only gives the track's facts: nothing reads through it.
    std::unique_ptr<detail::IndexedPackets> indexed;
    // Read through the demuxer, the cuts the edit list asks for at edits
    // inside the track (the shared index carries its own): the track's packets
    // read so far name the index entry each one is, and every packet from a
    // cut on moves by what the cuts before it added or took away.
    std::vector<detail::EditCut> cuts;
    std::size_t nextCut = 0;
    std::size_t packetsRead = 0;
    std::int64_t cutShift = 0;
    std::stop_token stop;
    Status status = Status::reading;
    FailureReason reason = FailureReason::decodingFailed;

    AVStream* stream = nullptr;
    bool decode = false;

    // Plain PCM output.
    StreamDescription storedLayout;
    std::int64_t storedBytesPerFrame = 0;
    // Frames still to skip by the edit list's marks.
    std::int64_t pendingSkip = 0;

    // Decoding output.
    detail::CodecContextPtr codec;
    detail::FramePtr frame;
    std::optional<detail::PcmConversion> toFloat;
    // Converted buffers are released on the caller's thread.
    detail::BufferPool pool;
    bool packetPending = false;
    bool decoderFlushed = false;
    int errorsWithoutInput = 0;

    // Damaged packets become silence of their length; too many of them fail
    // the track. The track's presented packets by its index, and the frames
    // (as the range counts them) whose damaged packets this reader counts.
    std::int64_t packetsSent = 0;
    std::int64_t packetsFailed = 0;
    std::int64_t trackPackets = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> ownFrames;
    struct Sent {
        std::int64_t pts = AV_NOPTS_VALUE;
        std::int64_t duration = 0;
        bool silenced = false;
    } lastSent;
    // The shape of the last good frame, which silence copies.
    int lastRate = 0;
    ChannelLayout lastLayout;
    int lastFrameSamples = 0;

    struct Decoded {
        std::shared_ptr<SampleBuffer::Impl> impl;
        std::int64_t pts = AV_NOPTS_VALUE; // in the stream's time base
        int rate = 0;
    };
    std::optional<Decoded> held;
    std::optional<Decoded> silence;

    // Frames [from, to) of the track, as set by setFrameRange; the reader seeks
    // near from and decodes what comes before it only to settle the decoder.
    struct Range {
        std::int64_t from = 0;
        std::int64_t to = INT64_MAX;
        std::int64_t preRoll = 0;
        int rate = 0;
    };
    std::optional<Range> range;
    bool rangeEnded = false;
    std::int64_t packetsEnd = INT64_MIN;
    bool packetsEndKnown = true;

    detail::PacketPtr packet;
    // Where the next buffer starts when the container gives it no timestamp.
    double nextTime = 0;

    AVStream* audioStream(AssetTrack track) const
    {
        AVFormatContext* ctx = demuxer->context();
        if (track.index < 0 || static_cast<unsigned>(track.index) >= ctx->nb_streams)
            return nullptr;
        AVStream* s = ctx->streams[track.index];
        return s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? s : nullptr;
    }

    void fail(FailureReason why)
    {
        status = Status::failed;
        reason = why;
    }

    double timeOf(std::int64_t timestamp) const
    {
        if (timestamp == AV_NOPTS_VALUE || !usableTimeBase(stream->time_base))
            return nextTime;
        return static_cast<double>(timestamp) * av_q2d(stream->time_base);
    }

    Read readIndexedPacket()
    {
        switch (indexed->next(*packet)) {
        case detail::IndexedPackets::Result::packet:
            return Read::packet;
        case detail::IndexedPackets::Result::end:
            return Read::end;
        case detail::IndexedPackets::Result::truncated:
            fail(FailureReason::truncated);
            return Read::stopped;
        case detail::IndexedPackets::Result::failed:
            fail(detail::readError(AVERROR(indexed->lastErrno()), indexed->lastErrno()).reason());
            return Read::stopped;
        case detail::IndexedPackets::Result::stopped:
            status = Status::cancelled;
            return Read::stopped;
        }
        return Read::stopped;
    }

    Read readPacket()
    {
        if (indexed)
            return readIndexedPacket();
        AVFormatContext* ctx = demuxer->context();
        for (;;) {
            av_packet_unref(packet.get());
            int rc = av_read_frame(ctx, packet.get());
            if (rc == AVERROR_EOF && ctx->pb && ctx->pb->error < 0 && ctx->pb->error != AVERROR_EOF)
                rc = ctx->pb->error; // a failed read can surface as a plain end of file
            if (rc == AVERROR_EOF) {
                if (demuxer->indexReachesPastTheFile(*stream)) {
                    fail(FailureReason::truncated);
                    return Read::stopped;
                }
                return Read::end;
            }
            if (rc < 0) {
                if (rc == AVERROR_EXIT || stop.stop_requested())
                    status = Status::cancelled;
                else
                    fail(detail::readError(rc, demuxer->source().lastErrno()).reason());
                return Read::stopped;
            }
            if (packet->stream_index == stream->index) {
                applyCut(*packet);
                return Read::packet;
            }
        }
    }

    void applyCut(AVPacket& p)
    {
        const std::size_t entry = packetsRead++;
        std::int64_t shift = cutShift;
        if (nextCut < cuts.size() && cuts[nextCut].entry == entry) {
            const detail::EditCut& cut = cuts[nextCut++];
            // Not the packet the index lists there: nothing more is cut.
            if (p.pos != cut.position) {
                nextCut = cuts.size();
            } else {
                if (cut.keep)
                    p.flags &= ~AV_PKT_FLAG_DISCARD;
                detail::markEdges(p, cut.skip, cut.drop);
                shift = cut.shift;
                cutShift = cut.shiftAfter;
            }
        }
        if (shift != 0 && p.pts != AV_NOPTS_VALUE)
            p.pts += shift;
        if (shift != 0 && p.dts != AV_NOPTS_VALUE)
            p.dts += shift;
    }

    std::optional<SampleBuffer> nextStored()
    {
        for (;;) {
            std::optional<Decoded> next = nextStoredPacket();
            if (!next)
                return std::nullopt;
            if (selectEdited(*next) && clip(*next))
                return SampleBuffer(std::move(next->impl));
            if (rangeEnded) {
                status = Status::completed;
                return std::nullopt;
            }
        }
    }

    std::optional<Decoded> nextStoredPacket()
    {
        switch (readPacket()) {
        case Read::end:
            status = Status::completed;
            return std::nullopt;
        case Read::stopped:
            return std::nullopt;
        case Read::packet:
            break;
        }
        auto impl = std::make_shared<SampleBuffer::Impl>();
        impl->packet.reset(av_packet_alloc());
        if (!impl->packet)
            throw std::bad_alloc();
        av_packet_move_ref(impl->packet.get(), packet.get());
        impl->description = storedLayout;
        // A trailing partial frame in a damaged chunk is not a sample.
        impl->frames = impl->packet->size / storedBytesPerFrame;
        impl->data = impl->packet->data;
        impl->size = static_cast<std::size_t>(impl->packet->size);
        impl->presentationTime = timeOf(impl->packet->pts);
        nextTime = impl->presentationTime + static_cast<double>(impl->frames) / storedLayout.sampleRate;
        const std::int64_t pts = impl->packet->pts;
        return Decoded{std::move(impl), pts, static_cast<int>(storedLayout.sampleRate)};
    }

    // Plain PCM keeps the frames the demuxer's edit-list marks select, as a
    // decoder does with them: a packet flagged for discard is dropped and
    // counts against the frames to skip, the skip-samples side data sets
    // those frames (from the packet's front) and the frames to drop from its
    // end. False when nothing of the packet is left.
    bool selectEdited(Decoded& d)
    {
        SampleBuffer::Impl& b = *d.impl;
        std::int64_t dropBack = 0;
        std::size_t sideSize = 0;
        if (const std::uint8_t* side = av_packet_get_side_data(b.packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            side && sideSize >= 8) {
            pendingSkip = AV_RL32(side);
            dropBack = AV_RL32(side + 4);
        }
        if (b.packet->flags & AV_PKT_FLAG_DISCARD) {
            pendingSkip = std::max<std::int64_t>(pendingSkip - b.frames, 0);
            return false;
        }
        const std::int64_t dropFront = std::min(pendingSkip, b.frames);
        pendingSkip -= dropFront;
        dropBack = std::min(dropBack, b.frames - dropFront);
        if (dropFront > 0 || dropBack > 0) {
            const std::size_t frameBytes = static_cast<std::size_t>(storedBytesPerFrame);
            b.data += static_cast<std::size_t>(dropFront) * frameBytes;
            b.frames -= dropFront + dropBack;
            b.size = static_cast<std::size_t>(b.frames) * frameBytes;
            b.presentationTime += static_cast<double>(dropFront) / d.rate;
            if (d.pts != AV_NOPTS_VALUE && usableTimeBase(stream->time_base))
                d.pts += av_rescale_q(dropFront, AVRational{1, d.rate}, stream->time_base);
        }
        return b.frames > 0;
    }

    // Cuts a buffer to the range; false when none of it is in the range, and
    // once a buffer starts at or after its end, rangeEnded says reading is done.
    bool clip(Decoded& d)
    {
        if (!range)
            return true;
        SampleBuffer::Impl& b = *d.impl;
        if (d.pts == AV_NOPTS_VALUE || d.rate != range->rate || !usableTimeBase(stream->time_base)) {
            // Without a timestamp, or at another rate than the range counts in,
            // nothing says where the buffer lies: the range can't be kept.
            fail(FailureReason::decodingFailed);
            rangeEnded = true;
            return false;
        }
        const std::int64_t first = av_rescale_q(d.pts, stream->time_base, AVRational{1, d.rate});
        const std::int64_t end = first + b.frames;
        if (first >= range->to) {
            rangeEnded = true;
            return false;
        }
        if (end <= range->from)
            return false;
        const std::int64_t cutFront = std::max<std::int64_t>(0, range->from - first);
        const std::int64_t cutBack = std::max<std::int64_t>(0, end - range->to);
        if (cutFront > 0 || cutBack > 0) {
            const std::size_t frameBytes = b.frames > 0 ? b.size / static_cast<std::size_t>(b.frames) : 0;
            b.data += static_cast<std::size_t>(cutFront) * frameBytes;
            b.frames -= cutFront + cutBack;
            b.size = static_cast<std::size_t>(b.frames) * frameBytes;
            b.presentationTime += static_cast<double>(cutFront) / d.rate;
        }
        if (end >= range->to)
            rangeEnded = true;
        return b.frames > 0;
    }

    // Puts the demuxer before the range's start, less the decoder's settling time.
    void seekToRange()
    {
        if (!range)
            return;
        const std::int64_t target =
            av_rescale_q(range->from - range->preRoll, AVRational{1, range->rate}, stream->time_base);
        if (indexed) {
            indexed->seek(target);
            return;
        }
        if (range->from - range->preRoll <= 0)
            return;
        // Packets after a seek are no longer counted from the index's first.
        cuts.clear();
        // Backward: the packet at or before the target, so nothing the range needs is skipped.
        if (int rc = av_seek_frame(demuxer->context(), stream->index, target, AVSEEK_FLAG_BACKWARD); rc < 0)
            fail(detail::readError(rc, demuxer->source().lastErrno()).reason());
    }

    std::shared_ptr<SampleBuffer::Impl> floatBuffer(int rate, const ChannelLayout& layout, std::int64_t frames)
    {
        auto impl = std::make_shared<SampleBuffer::Impl>();
        impl->description = AudioFormat::float32Interleaved(rate, layout).streamDescription();
        impl->frames = frames;
        impl->size = static_cast<std::size_t>(frames) * static_cast<std::size_t>(layout.channels()) * sizeof(float);
        if (frames > 0) {
            impl->buffer.reset(pool.get(impl->size));
            if (!impl->buffer)
                throw std::bad_alloc();
            impl->data = impl->buffer->data;
        }
        return impl;
    }

    // The frame as float interleaved, in the layout it states, or nothing when
    // the frame can't be used (no rate, no channels): such a frame is skipped.
    std::optional<Decoded> bufferFromFrame()
    {
        const int rate = frame->sample_rate;
        const ChannelLayout layout = detail::trustedLayout(frame->ch_layout);
        if (rate <= 0 || layout.channels() <= 0 || frame->nb_samples < 0)
            return std::nullopt;
        // Buffers carry their own format, so a change mid-stream is fine, but never one the engine can't take.
        if (!AudioFormat::fromStreamDescription(AudioFormat::float32Interleaved(rate, layout).streamDescription()))
            return std::nullopt;
        std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;

        std::shared_ptr<SampleBuffer::Impl> impl;
        if (frame->nb_samples > 0 && frame->format == AV_SAMPLE_FMT_FLT) {
            const std::size_t bytes = static_cast<std::size_t>(frame->nb_samples)
                                    * static_cast<std::size_t>(layout.channels()) * sizeof(float);
            if (!frame->data[0] || frame->linesize[0] < 0 || static_cast<std::size_t>(frame->linesize[0]) < bytes)
                return std::nullopt;
            impl = floatBuffer(rate, layout, 0);
            impl->frame.reset(av_frame_alloc());
            if (!impl->frame)
                throw std::bad_alloc();
            av_frame_move_ref(impl->frame.get(), frame.get());
            impl->frames = impl->frame->nb_samples;
            impl->data = impl->frame->data[0];
            impl->size = bytes;
        } else {
            impl = floatBuffer(rate, layout, frame->nb_samples);
            if (frame->nb_samples > 0) {
                const detail::PcmSpec in{static_cast<AVSampleFormat>(frame->format), rate, layout};
                if (!toFloat || !(toFloat->input() == in))
                    // Every writer's conversion cleans damaged floats; doing it here too would scan each sample twice.
                    toFloat.emplace(in, detail::PcmSpec{AV_SAMPLE_FMT_FLT, rate, layout},
                                    detail::PcmConversion::FloatInput::passOn);
                std::uint8_t* out[] = {impl->buffer->data};
                const int converted = toFloat->run(out, frame->nb_samples, frame->extended_data, frame->nb_samples);
                impl->frames = converted;
                impl->size = static_cast<std::size_t>(converted) * static_cast<std::size_t>(layout.channels())
                           * sizeof(float);
            }
        }
        impl->presentationTime = timeOf(ts);
        lastRate = rate;
        lastLayout = layout;
        lastFrameSamples = static_cast<int>(impl->frames);
        nextTime = impl->presentationTime + static_cast<double>(impl->frames) / rate;
        return Decoded{std::move(impl), ts, rate};
    }

    // A packet the decoder refused, as silence of its length, so that what
    // follows keeps its time. The shape is the last good frame's, or what the
    // container states before any frame decoded.
    void silenceFor(const Sent& sent)
    {
        int rate = lastRate;
        ChannelLayout layout = lastLayout;
        if (rate <= 0) {
            rate = stream->codecpar->sample_rate;
            layout = detail::trustedLayout(stream->codecpar->ch_layout);
        }
        if (rate <= 0 || layout.channels() <= 0 || !usableTimeBase(stream->time_base)
            || !AudioFormat::fromStreamDescription(AudioFormat::float32Interleaved(rate, layout).streamDescription()))
            return;
        std::int64_t frames = sent.duration > 0
                                  ? av_rescale_q(sent.duration, stream->time_base, AVRational{1, rate})
                                  : (lastFrameSamples > 0 ? lastFrameSamples : stream->codecpar->frame_size);
        // A damaged packet can claim any length; no real one holds more than a second.
        frames = std::clamp<std::int64_t>(frames, 0, rate);
        if (frames <= 0)
            return;
        std::shared_ptr<SampleBuffer::Impl> impl = floatBuffer(rate, layout, frames);
        std::memset(impl->buffer->data, 0, impl->size);
        impl->presentationTime = sent.pts != AV_NOPTS_VALUE ? timeOf(sent.pts) : nextTime;
        nextTime = impl->presentationTime + static_cast<double>(frames) / rate;
        silence = Decoded{std::move(impl), sent.pts, rate};
    }

    // More than a tenth of the track's packets damaged is no longer a glitch
    // to paper over. Counted against the whole track's index, whatever the
    // order they come in, the verdict is the same for a reader of the whole
    // track and for readers of its parts together. A track whose index grows
    // as it is read (fragments) counts the packets read so far as well; at
    // its end, more than half of a short track is no glitch either.
    bool tooMuchDamage(bool atEnd) const
    {
        if (packetsFailed * 10 > std::max(trackPackets, packetsSent))
            return true;
        return atEnd && !ownFrames && packetsFailed > 0 && packetsFailed * 2 > packetsSent;
    }

    bool counts(const Sent& sent) const
    {
        if (!ownFrames || !range || sent.pts == AV_NOPTS_VALUE || !usableTimeBase(stream->time_base))
            return true;
        const std::int64_t at = av_rescale_q(sent.pts, stream->time_base, AVRational{1, range->rate});
        return at >= ownFrames->first && at < ownFrames->second;
    }

    // FFmpeg trims the encoder's priming samples but not the padding of the
    // last frame, which the container records only as that packet's shorter
    // duration. One decoded buffer is held back so that the last one can be
    // cut where the packets end; it is never lengthened, and without complete
    // timestamps it is left as decoded.
    void trimToPacketsEnd(Decoded& last) const
    {
        if (!packetsEndKnown || last.pts == AV_NOPTS_VALUE || last.impl->frames == 0)
            return;
        std::int64_t keep = av_rescale_q(packetsEnd - last.pts, stream->time_base, AVRational{1, last.rate});
        if (keep <= 0 || keep >= last.impl->frames)
            return;
        last.impl->size = last.impl->size / static_cast<std::size_t>(last.impl->frames) * static_cast<std::size_t>(keep);
        last.impl->frames = keep;
    }

    std::optional<SampleBuffer> nextDecoded()
    {
        for (;;) {
            if (rangeEnded) {
                status = Status::completed;
                return std::nullopt;
            }
            std::optional<Decoded> next = decodeNext();
            if (!next && status == Status::completed && tooMuchDamage(true))
                fail(FailureReason::audioDamaged);
            if (!next && status != Status::completed) {
                held.reset();
                return std::nullopt;
            }
            if (!next) {
                if (!held)
                    return std::nullopt;
                trimToPacketsEnd(*held);
                Decoded last = std::move(*held);
                held.reset();
                if (!clip(last))
                    return std::nullopt;
                return SampleBuffer(std::move(last.impl));
            }
            std::optional<Decoded> ready = std::move(held);
            held = std::move(next);
            if (ready && clip(*ready))
                return SampleBuffer(std::move(ready->impl));
        }
    }

    void notePacketEnd(const AVPacket& p)
    {
        if (p.pts == AV_NOPTS_VALUE || p.duration <= 0 || !usableTimeBase(stream->time_base))
            packetsEndKnown = false;
        else
            packetsEnd = std::max(packetsEnd, p.pts + p.duration);
    }

    // The last packet sent was damaged: silence in its place, or the end of the track.
    std::optional<Decoded> damagedPacket()
    {
        if (lastSent.silenced)
            return std::nullopt;
        lastSent.silenced = true;
        if (counts(lastSent))
            ++packetsFailed;
        silenceFor(lastSent);
        if (tooMuchDamage(false)) {
            fail(FailureReason::audioDamaged);
            return std::nullopt;
        }
        std::optional<Decoded> out = std::move(silence);
        silence.reset();
        return out;
    }

    std::optional<Decoded> decodeNext()
    {
        for (;;) {
            if (stop.stop_requested()) {
                status = Status::cancelled;
                return std::nullopt;
            }
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                errorsWithoutInput = 0;
                std::optional<Decoded> buffer = bufferFromFrame();
                av_frame_unref(frame.get());
                if (buffer)
                    return buffer;
                continue;
            }
            if (rc == AVERROR_EOF) {
                status = Status::completed;
                return std::nullopt;
            }
            if (rc != AVERROR(EAGAIN)) {
                if (rc == AVERROR(ENOMEM))
                    throw std::bad_alloc();
                if (++errorsWithoutInput > maxErrorsWithoutInput) {
                    fail(FailureReason::audioDamaged);
                    return std::nullopt;
                }
                if (std::optional<Decoded> quiet = damagedPacket())
                    return quiet;
                if (status == Status::failed)
                    return std::nullopt;
                continue;
            }
            if (decoderFlushed) {
                // A drained decoder that still asks for input has nothing more to give.
                status = Status::completed;
                return std::nullopt;
            }
            if (!packetPending) {
                Read read = readPacket();
                if (read == Read::stopped)
                    return std::nullopt;
                if (read == Read::end) {
                    rc = avcodec_send_packet(codec.get(), nullptr);
                    if (rc == AVERROR(ENOMEM))
                        throw std::bad_alloc();
                    decoderFlushed = true;
                    continue;
                }
                packetPending = true;
                notePacketEnd(*packet);
            }
            rc = avcodec_send_packet(codec.get(), packet.get());
            if (rc == AVERROR(EAGAIN))
                continue; // the decoder has frames to hand out first; the packet waits
            packetPending = false;
            ++packetsSent;
            lastSent = Sent{packet->pts, packet->duration, false};
            av_packet_unref(packet.get());
            errorsWithoutInput = 0;
            if (rc == AVERROR(ENOMEM))
                throw std::bad_alloc();
            if (rc < 0) {
                if (std::optional<Decoded> quiet = damagedPacket())
                    return quiet;
                if (status == Status::failed)
                    return std::nullopt;
            }
        }
    }
};

} // namespace

// The caller's side: what status() reports, and the decoding thread with the
// queue it fills, so that decoding the next buffers overlaps with whatever the
// caller does with the last one.
struct AssetReader::Impl {
    Impl(std::shared_ptr<detail::Demuxer> shared, const std::filesystem::path& file, std::stop_token stopToken)
        : path(file), stop(std::move(stopToken)),
          decoder(shared ? std::move(shared) : std::make_shared<detail::Demuxer>(file, stop), cancel.get_token())
    {
        // Reads in flight end at once on a cancel too, not only on the caller's stop.
        decoder.demuxer->source().alsoStopOn(cancel.get_token());
        forward.emplace(stop, [this] { cancel.request_stop(), stage.queue().cancel(); });
    }
    Impl(std::shared_ptr<detail::Demuxer> facts, const std::filesystem::path& file,
         std::shared_ptr<const TrackIndex> index, std::stop_token stopToken)
        : path(file), stop(std::move(stopToken)), decoder(std::move(facts), cancel.get_token())
    {
        decoder.indexed = std::make_unique<detail::IndexedPackets>(file, std::move(index), stop);
        decoder.indexed->source().alsoStopOn(cancel.get_token());
        forward.emplace(stop, [this] { cancel.request_stop(), stage.queue().cancel(); });
    }
    ~Impl() { stopDecoding(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::filesystem::path path;
    std::stop_token stop;
    // Requested on cancelReading, on destruction and on the caller's stop.
    std::stop_source cancel;
    Decoder decoder;
    detail::ThreadStage<SampleBuffer> stage{buffersAhead};
    Status status = Status::unknown;
    FailureReason reason = FailureReason::decodingFailed;
    // Last, so that it is gone before anything it refers to.
    std::optional<std::stop_callback<std::function<void()>>> forward;

    void fail(FailureReason why)
    {
        status = Status::failed;
        reason = why;
    }

    void decodeAhead(detail::HandOff<SampleBuffer>& queue)
    {
        while (decoder.status == Status::reading) {
            if (decoder.stop.stop_requested()) {
                decoder.status = Status::cancelled;
                break;
            }
            try {
                std::optional<SampleBuffer> next = decoder.decode ? decoder.nextDecoded() : decoder.nextStored();
                if (!next || !queue.push(std::move(*next)))
                    break;
            } catch (const std::bad_alloc&) {
                decoder.fail(FailureReason::noMemory);
            } catch (const MediaError& e) {
                decoder.fail(e.reason());
            }
        }
    }

    void stopDecoding()
    {
        cancel.request_stop();
        stage.stop();
    }
};

AssetReader::AssetReader(const MediaAsset& asset, std::stop_token stop)
    : impl_(std::make_unique<Impl>(asset.impl_->lendDemuxer(), asset.path(), std::move(stop)))
{
}

AssetReader::AssetReader(const MediaAsset& asset, std::shared_ptr<const TrackIndex> index, std::stop_token stop)
    : impl_(std::make_unique<Impl>(asset.impl_->demuxer, asset.path(), std::move(index), std::move(stop)))
{
}

AssetReader::AssetReader(AssetReader&&) noexcept = default;
AssetReader& AssetReader::operator=(AssetReader&&) noexcept = default;
AssetReader::~AssetReader() = default;

bool AssetReader::canAddOutput(AssetTrack track, bool decodeToFloat) const
{
    if (impl_->status != Status::unknown || impl_->decoder.stream)
        return false;
    const AVStream* stream = impl_->decoder.audioStream(track);
    if (!stream)
        return false;
    // A decoder may only learn the rate from the stream itself (0 here); its
    // frames are checked as they come.
    if (stream->codecpar->sample_rate != 0 && !AudioFormat::usableSampleRate(stream->codecpar->sample_rate))
        return false;
    if (!decodeToFloat) {
        std::optional<StreamDescription> layout = detail::linearPcmLayout(*stream->codecpar);
        return layout && AudioFormat::fromStreamDescription(*layout).has_value();
    }
    // Opened and thrown away, so that a yes means addOutput will succeed.
    return detail::openDecoder(*stream) != nullptr;
}

void AssetReader::addOutput(AssetTrack track, bool decodeToFloat)
{
    Impl& d = *impl_;
    Decoder& dec = d.decoder;
    if (d.status != Status::unknown || dec.stream)
        return;
    dec.stream = dec.audioStream(track);
    if (!dec.stream) {
        d.fail(FailureReason::trackUnreadable);
        return;
    }
    dec.decode = decodeToFloat;
    AVFormatContext* ctx = dec.demuxer->context();
    // The demuxer then skips the other tracks' data instead of reading it into
    // packets. A reader by index reads only its track anyway, and must leave the
    // asset it shares with others as it is.
    if (!dec.indexed)
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            ctx->streams[i]->discard = static_cast<int>(i) == track.index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    if (!dec.indexed) {
        try {
            dec.cuts = detail::editCuts(d.path, *dec.stream, d.stop);
        } catch (const MediaError&) {
            // The demuxer's own selection stands; reading the track will tell of a file that can't be read.
        }
    }
    dec.trackPackets = dec.indexed ? presentedPackets(dec.indexed->index())
                                   : presentedPackets(*dec.stream)
                                         + std::count_if(dec.cuts.begin(), dec.cuts.end(),
                                                         [](const detail::EditCut& c) { return c.keep; });
    dec.packet.reset(av_packet_alloc());
    if (!dec.packet) {
        d.fail(FailureReason::noMemory);
        return;
    }
    if (decodeToFloat) {
        dec.codec = detail::openDecoder(*dec.stream);
        dec.frame.reset(av_frame_alloc());
        if (!dec.codec || !dec.frame) {
            d.fail(FailureReason::trackUnreadable);
            return;
        }
        return;
    }
    std::optional<StreamDescription> layout = detail::linearPcmLayout(*dec.stream->codecpar);
    std::optional<AudioFormat> format = layout ? AudioFormat::fromStreamDescription(*layout) : std::nullopt;
    if (!format) {
        d.fail(FailureReason::trackUnreadable);
        return;
    }
    dec.storedLayout = *layout;
    dec.storedBytesPerFrame = format->bytesPerFrame();
}

bool AssetReader::startReading()
{
    Impl& d = *impl_;
    if (d.status == Status::reading)
        return true;
    if (d.status != Status::unknown)
        return false;
    if (!d.decoder.stream) {
        d.fail(FailureReason::trackUnreadable);
        return false;
    }
    if (d.stop.stop_requested()) {
        d.status = Status::cancelled;
        return false;
    }
    d.decoder.seekToRange();
    if (d.decoder.status == Status::failed) {
        d.fail(d.decoder.reason);
        return false;
    }
    try {
        d.stage.start("tovo decode", [&d](detail::HandOff<SampleBuffer>& queue) { d.decodeAhead(queue); });
    } catch (const MediaError& e) {
        d.fail(e.reason());
        return false;
    }
    d.status = Status::reading;
    return true;
}

std::optional<SampleBuffer> AssetReader::copyNextSampleBuffer()
{
    Impl& d = *impl_;
    if (d.status != Status::reading)
        return std::nullopt;
    if (!d.stop.stop_requested()) {
        if (std::optional<SampleBuffer> buffer = d.stage.queue().pop())
            return buffer;
    }
    // Decoding has ended, or the caller's stop ended it: once the thread is
    // joined, its own status is what the caller hears.
    d.stopDecoding();
    if (d.stop.stop_requested() || d.decoder.status == Status::reading) {
        d.status = Status::cancelled;
    } else {
        d.status = d.decoder.status;
        d.reason = d.decoder.reason;
    }
    return std::nullopt;
}

void AssetReader::setFrameRange(std::int64_t from, std::int64_t to, std::int64_t preRoll, int rate)
{
    if (impl_->status != Status::unknown || rate <= 0)
        return;
    impl_->decoder.range =
        Decoder::Range{std::max<std::int64_t>(from, 0), to, std::max<std::int64_t>(preRoll, 0), rate};
}

void AssetReader::setOwnFrames(std::int64_t from, std::int64_t to)
{
    if (impl_->status == Status::unknown)
        impl_->decoder.ownFrames = std::pair{from, to};
}

std::int64_t AssetReader::damagedPackets() const { return impl_->decoder.packetsFailed; }

AssetReader::Status AssetReader::status() const { return impl_->status; }

FailureReason AssetReader::errorReason() const
{
    return impl_->status == Status::failed ? impl_->reason : FailureReason::decodingFailed;
}

std::string AssetReader::errorDescription() const
{
    return impl_->status == Status::failed ? std::string(reasonSentence(impl_->reason)) : std::string();
}

void AssetReader::cancelReading()
{
    Impl& d = *impl_;
    if (d.status == Status::unknown || d.status == Status::reading)
        d.status = Status::cancelled;
    d.stopDecoding();
}

} // namespace media
