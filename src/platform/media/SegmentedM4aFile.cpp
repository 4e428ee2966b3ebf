/*
 * Encodes AAC in segments that run at the same time and feeds their packets to one MP4 muxer in
 * track order. A segment converts and encodes outside the lock, then passes on the packets that
 * fall in its own range. Under the file's mutex, a packet goes to the muxer if its segment has the
 * turn, and otherwise to that segment's memory and spill. When a segment finishes, the turn moves
 * to the next, whose stored packets are muxed first. The first MediaError met while storing or
 * muxing is kept and thrown again from later calls.
 */
#include "SegmentedM4aFile.h"

#include "MediaError.h"
#include "detail/AacEncoder.h"
#include "detail/ErrorText.h"
#include "detail/Mp4Muxer.h"
#include "detail/PcmConversion.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace media {

namespace {

using R = FailureReason;

// What a spill keeps of each packet; AAC needs nothing more in MPEG-4.
struct PacketHeader {
    // No dts is kept, because mux() sets it equal to pts. The struct goes to the spill as raw
    // bytes, 24 for each packet, and is read back by the same program, so its layout needs no
    // fixed byte order.
    std::int64_t pts;
    std::int64_t duration;
    std::int32_t size;
    std::int32_t flags;
};

// Packets held in memory before they are written out to the spill.
constexpr std::size_t spillChunk = 256 << 10;

MediaError spillError(int err) { return detail::writeError(AVERROR(err), err); }

} // namespace

struct SegmentedM4aFile::Impl {
    struct Waiting {
        // Stays -1 for the first segment, which has the turn from the start and never spills.
        int spill = -1;
        std::int64_t spilled = 0; // bytes in the spill file
        // Whole records newer than those in the spill, so they must be muxed after them.
        std::vector<std::uint8_t> held;
        bool direct = false;   // its turn has come: packets go straight to the muxer
        bool finished = false;
        // Set by segment() and never cleared, so a segment can be made just once.
        bool started = false;
    };

    Impl(int descriptor, const AudioFileSettings& settings, const std::vector<int>& spills)
        : rate(static_cast<int>(settings.sampleRate)), layout(ChannelLayout::standard(settings.channels)),
          bitRate(settings.bitRate), format(AudioFormat::float32Interleaved(settings.sampleRate, layout)),
          // The muxer takes its stream's parameters (the decoder configuration
          // included) from an encoder like every segment's, which then goes.
          muxer(descriptor, detail::AacEncoder(rate, layout, bitRate, true).context(), settings.identity)
    {
        segments.resize(spills.size() + 1);
        // Nothing comes before the first segment, so it needn't wait for a turn.
        segments[0].direct = true;
        for (std::size_t i = 0; i < spills.size(); ++i)
            segments[i + 1].spill = spills[i];
    }

    // The constructor builds format and muxer from rate, layout and bitRate, so these must stay
    // declared ahead of them.
    int rate;
    ChannelLayout layout;
    std::int64_t bitRate;
    AudioFormat format;
    // Guards the muxer, the segments' stored packets and failure. It is held through spill writes
    // and replays too, so other segments wait there when they have a packet to hand over.
    std::mutex mutex;
    detail::Mp4Muxer muxer;
    std::vector<Waiting> segments;
    // Once set, the file can't be completed: packets may be missing, so each later packet(),
    // finished() and close() throws this again.
    std::optional<MediaError> failure;

    void checkUsable()
    {
        if (failure)
            throw *failure;
    }

    void writeHeld(Waiting& w)
    {
        if (w.held.empty())
            return;
        const std::uint8_t* data = w.held.data();
        std::size_t left = w.held.size();
        while (left > 0) {
            // spilled is both the write position and the count, and moves with each partial write,
            // so the next call goes on right behind the last byte.
            const ssize_t n = ::pwrite(w.spill, data, left, w.spilled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw spillError(n < 0 ? errno : ENOSPC);
            data += n;
            left -= static_cast<std::size_t>(n);
            w.spilled += n;
        }
        w.held.clear();
    }

    void mux(std::int64_t pts, std::int64_t duration, int flags, const std::uint8_t* data, int size)
    {
        // Copies the bytes into a packet of its own, as they may lie in a replay buffer that is
        // soon reused.
        detail::PacketPtr packet(av_packet_alloc());
        if (!packet || av_new_packet(packet.get(), size) < 0)
            throw MediaError(R::noMemory);
        std::memcpy(packet->data, data, static_cast<std::size_t>(size));
        packet->pts = packet->dts = pts;
        packet->duration = duration;
        packet->flags = flags;
        muxer.write(*packet);
    }

    void replay(const std::uint8_t* bytes, std::size_t size)
    {
        std::size_t at = 0;
        while (at + sizeof(PacketHeader) <= size) {
            PacketHeader header{};
            std::memcpy(&header, bytes + at, sizeof header);
            at += sizeof header;
            // Guards the copy in mux() against a length that is negative or runs past the bytes at
            // hand.
            if (header.size < 0 || at + static_cast<std::size_t>(header.size) > size)
                throw MediaError(R::writeFailed, "a spilled packet is cut short");
            mux(header.pts, header.duration, header.flags, bytes + at, header.size);
            at += static_cast<std::size_t>(header.size);
        }
    }

    // Segment w's turn: what it spilled and holds goes to the muxer, and from
    // now on its packets go there directly. Called with the mutex held.
    void takeTurn(Waiting& w)
    {
        std::vector<std::uint8_t> chunk;
        std::int64_t offset = 0;
        // Records never straddle a read: the spill is read back in the pieces it was written in.
        while (offset < w.spilled) {
            // Reads at most 64 MiB at a time, so a long segment's spill isn't all in memory at
            // once.
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(w.spilled - offset, 64 << 20));
            chunk.resize(want);
            std::size_t got = 0;
            while (got < want) {
                // pread may return less than asked, so the position moves with got until the piece
                // is full. An end of file before that is an error, since spilled says the bytes
                // were written.
                const ssize_t n = ::pread(w.spill, chunk.data() + got, want - got, offset + static_cast<off_t>(got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw MediaError(R::writeFailed, "the spill can’t be read back");
                got += static_cast<std::size_t>(n);
            }
            // Whole records only; a partial one is read again with the next piece.
            std::size_t whole = 0;
            // Counts the bytes of complete records. If the last record starts 10 bytes before the
            // end of the piece, its 24-byte header doesn't fit, the loop stops, and the next read
            // begins at that record.
            while (whole + sizeof(PacketHeader) <= got) {
                PacketHeader header{};
                std::memcpy(&header, chunk.data() + whole, sizeof header);
                const std::size_t record = sizeof header + static_cast<std::size_t>(std::max(header.size, 0));
                if (whole + record > got)
                    break;
                whole += record;
            }
            // Without this, offset wouldn't move and the same piece would be read for ever.
            if (whole == 0)
                throw MediaError(R::writeFailed, "a spilled packet is cut short");
            replay(chunk.data(), whole);
            offset += static_cast<std::int64_t>(whole);
        }
        // Spill first, then memory, as the held packets are the later ones. direct is set last,
        // when nothing older is left to mux.
        replay(w.held.data(), w.held.size());
        w.held.clear();
        w.held.shrink_to_fit();
        w.direct = true;
    }

    // A packet of segment index, in order within it.
    void packet(std::size_t index, const AVPacket& p)
    {
        // Also keeps a packet from slipping in while takeTurn() is replaying its segment, which
        // would put it ahead of older ones.
        std::lock_guard lock(mutex);
        checkUsable();
        Waiting& w = segments[index];
        try {
            if (w.direct) {
                mux(p.pts, p.duration, p.flags, p.data, p.size);
                return;
            }
            // Header and data are added together and the size is tested afterwards, so writeHeld()
            // gets whole records.
            const PacketHeader header{p.pts, p.duration, p.size, p.flags};
            const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
            w.held.insert(w.held.end(), h, h + sizeof header);
            w.held.insert(w.held.end(), p.data, p.data + p.size);
            if (w.held.size() >= spillChunk)
                writeHeld(w);
        } catch (const MediaError& e) {
            // Kept for the other segments' threads, which would otherwise go on encoding for a
            // file that has already failed.
            failure = e;
            throw;
        }
    }

    void finished(std::size_t index)
    {
        std::lock_guard lock(mutex);
        checkUsable();
        try {
            segments[index].finished = true;
            // The turn passes on over every finished segment, to the first still at work.
            for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
                // One pass can move the turn several steps. Say 1 and 2 finished while 0 was at
                // work: when 0 finishes, 1 is replayed and is then direct and finished, so 2
                // follows, then 3, which becomes direct while still running.
                if (!segments[i].direct || !segments[i].finished || segments[i + 1].direct)
                    continue;
                takeTurn(segments[i + 1]);
            }
        } catch (const MediaError& e) {
            failure = e;
            throw;
        }
    }
};

struct SegmentedM4aFile::Segment::Impl {
    Impl(SegmentedM4aFile::Impl& file, std::size_t index, std::int64_t feedFrom, std::int64_t keepFrom,
         std::int64_t keepTo)
        : file(file), index(index), encoder(file.rate, file.layout, file.bitRate, true),
          conversion({AV_SAMPLE_FMT_FLT, file.rate, file.layout}, encoder.spec()), feedFrom(feedFrom),
          keepFrom(keepFrom), keepTo(keepTo)
    {
    }

    SegmentedM4aFile::Impl& file;
    std::size_t index;
    // Must stay declared before conversion, whose constructor asks it for the sample format.
    detail::AacEncoder encoder;
    detail::PcmConversion conversion;
    // The track frame at which this encoder's input begins. Starting before keepFrom gives the
    // encoder a lead-in whose packets are dropped.
    std::int64_t feedFrom;
    std::int64_t keepFrom;
    // The first frame no longer kept. INT64_MAX marks the segment that runs to the track's end,
    // which finish() treats differently.
    std::int64_t keepTo;
    bool done = false;

    void keep(AVPacket& packet)
    {
        // The encoder counts from the first frame it was fed.
        packet.pts += feedFrom;
        packet.dts += feedFrom;
        // The range leaves out keepTo itself, so a packet on the border of two adjoining segments
        // is kept by the later one alone.
        if (packet.pts < keepFrom || packet.pts >= keepTo)
            return;
        file.packet(index, packet);
    }
};

SegmentedM4aFile SegmentedM4aFile::openForWriting(int descriptor, const AudioFileSettings& settings,
                                                   const std::vector<int>& spills)
{
    const double rate = settings.sampleRate;
    // The rate test is negated so that a NaN fails it too, and fractions are refused because the
    // rate is stored as an int.
    if (settings.container != AudioFileSettings::Container::m4a
        || settings.format != AudioFileSettings::Format::mpeg4AAC || !(rate >= 1 && rate <= INT_MAX)
        || rate != std::floor(rate) || settings.channels < 1 || settings.channels > 2 || settings.bitRate <= 0)
        throw MediaError(R::unsupportedFormat, "segments hold AAC in M4A only");
    return SegmentedM4aFile(std::make_unique<Impl>(descriptor, settings, spills));
}

SegmentedM4aFile::SegmentedM4aFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SegmentedM4aFile::SegmentedM4aFile(SegmentedM4aFile&&) noexcept = default;
SegmentedM4aFile& SegmentedM4aFile::operator=(SegmentedM4aFile&&) noexcept = default;
SegmentedM4aFile::~SegmentedM4aFile() = default;

const AudioFormat& SegmentedM4aFile::processingFormat() const { return impl_->format; }
int SegmentedM4aFile::segmentCount() const { return static_cast<int>(impl_->segments.size()); }

SegmentedM4aFile::Segment SegmentedM4aFile::segment(int index, std::int64_t feedFrom, std::int64_t keepFrom,
                                                    std::int64_t keepTo)
{
    // The start mark is set without the mutex, so segments should be made from one thread.
    if (index < 0 || index >= segmentCount() || impl_->segments[static_cast<std::size_t>(index)].started)
        throw std::invalid_argument("SegmentedM4aFile::segment: no such segment, or made twice");
    impl_->segments[static_cast<std::size_t>(index)].started = true;
    return Segment(
        std::make_unique<Segment::Impl>(*impl_, static_cast<std::size_t>(index), feedFrom, keepFrom, keepTo));
}

void SegmentedM4aFile::close()
{
    // Every place has to be filled, the first and one for each spill: a segment that was never
    // made stays unfinished and makes this throw. Having the turn also shows that the packets of
    // all segments before it were muxed.
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    d.checkUsable();
    for (const Impl::Waiting& w : d.segments)
        if (!w.finished || !w.direct)
            throw MediaError(R::encodingFailed, "a segment didn’t finish");
    d.muxer.finish();
}

SegmentedM4aFile::Segment::Segment(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SegmentedM4aFile::Segment::Segment(Segment&&) noexcept = default;
SegmentedM4aFile::Segment& SegmentedM4aFile::Segment::operator=(Segment&&) noexcept = default;
SegmentedM4aFile::Segment::~Segment() = default;

void SegmentedM4aFile::Segment::write(const PcmBuffer& buffer)
{
    Impl& d = *impl_;
    if (!(buffer.format() == d.file.format))
        throw MediaError(R::conversionFailed, "buffer not in the processing format");
    const auto frames = static_cast<int>(std::min<std::uint32_t>(buffer.frameLength(), INT_MAX));
    const std::uint8_t* in[] = {buffer.plane(0)};
    // The encoder runs without the lock; it is taken for each kept packet inside packet().
    d.conversion.convert(in, frames, [&](const std::uint8_t* const* planes, int n) {
        d.encoder.write(planes, n, [&](AVPacket& packet) { d.keep(packet); });
    });
}

// Ends the segment and passes its turn on. Unless it is the last, what the conversion and the
// encoder still hold is discarded, so the caller has to feed audio far enough past keepTo for the
// packets before it to come out.
void SegmentedM4aFile::Segment::finish()
{
    Impl& d = *impl_;
    if (d.done)
        return;
    // Set first, so a second call after an error neither drains the encoder again nor reports the
    // segment as finished.
    d.done = true;
    // Only the last segment's end is the track's: its encoder is drained, and its
    // last packet says how much of its final frame is audio.
    if (d.keepTo == INT64_MAX) {
        d.conversion.flush([&](const std::uint8_t* const* planes, int n) {
            d.encoder.write(planes, n, [&](AVPacket& packet) { d.keep(packet); });
        });
        d.encoder.finish([&](AVPacket& packet) { d.keep(packet); });
    }
    // Has to follow the last packet: it may hand the turn to the next segment, whose packets then
    // go to the muxer at once.
    d.file.finished(d.index);
}

} // namespace media
