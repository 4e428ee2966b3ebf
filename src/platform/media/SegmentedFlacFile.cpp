/*
 * Encodes one FLAC file from block-aligned segments and joins them at the end. A segment converts
 * its buffers, hashes or records the samples, encodes them and renumbers each frame for its place
 * in the whole. Segment 0 feeds the file and the MD5 directly, while later ones append typed
 * records to their own spill. close() then replays those spills in order, adds up the tallies and
 * writes the final STREAMINFO. No lock is used: while segments run, the writer and the summary
 * belong to segment 0, and each later segment touches its own Part alone.
 */
#include "SegmentedFlacFile.h"

#include "MediaError.h"
#include "detail/EncodedFileOutput.h"
#include "detail/ErrorText.h"
#include "detail/FlacStreamSummary.h"
#include "detail/FlacFrame.h"
#include "detail/FrameEncoder.h"
#include "detail/ReadFully.h"
#include "detail/PacketWriter.h"
#include "detail/PcmConversion.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace media {

namespace {

using R = FailureReason;

// The length of STREAMINFO's body in FLAC, without the metadata block's header.
constexpr std::size_t streamInfoBytes = 34;
// Spill records: a type byte and a 32-bit length before the bytes.
enum Record : std::uint8_t { frameRecord = 0, samplesRecord = 1 };
constexpr std::size_t recordHeader = 5;
// What a segment gathers before one write to its spill, and what close()
// reads back and hands to the file at a time.
constexpr std::size_t spillChunk = 512 << 10;
// The replay buffer can grow past this by the piece of a record carried over from the read before.
constexpr std::size_t readChunk = 8 << 20;

MediaError spillError(int err) { return detail::writeError(AVERROR(err), err); }

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated, and one that writes nothing is reported as a full disk, since
// errno says nothing then.
void writeAll(int descriptor, const std::uint8_t* data, std::size_t size, std::int64_t at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(descriptor, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw spillError(n < 0 ? errno : ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
}

void readAll(int descriptor, std::uint8_t* data, std::size_t size, std::int64_t at)
{
    if (!detail::readFully(descriptor, data, size, static_cast<off_t>(at)))
        throw MediaError(R::writeFailed, "the spill can’t be read back");
}

} // namespace

struct SegmentedFlacFile::Impl {
    // What one segment made, for close().
    struct Part {
        // Stays -1 for segment 0, which never spills. The descriptor is the caller's and isn't
        // closed here.
        int spill = -1;
        // Bytes written to the spill so far, which is also the offset of the next write.
        std::int64_t spilled = 0;
        // Whole records not yet in the spill. replay() doesn't look here, so finish() has to empty
        // it.
        std::vector<std::uint8_t> held;
        // Sizes of the renumbered frames and the count of samples, added to the whole's in
        // close().
        detail::FlacFrameTally tally;
        std::vector<std::uint8_t> streamInfo; // its encoder's final one
        bool made = false;
        bool finished = false;
    };

    AudioFormat format;
    detail::PcmSpec input;
    AudioFileSettings settings;
    detail::EncoderSettings encoding;
    std::int64_t blockFrames;
    std::unique_ptr<detail::PacketWriter> writer;
    // Samples must reach the MD5 in track order: segment 0 hashes its own as they come, and
    // close() adds the rest from the spills.
    detail::FlacStreamSummary summary; // of the whole: only its MD5 is fed as the file is
    std::vector<Part> parts;
    // Starts as the count of all parts and drops to index + 1 when a segment is made again, so
    // close() passes over the parts behind it.
    std::size_t kept = 0; // the parts that make the file

    void writeToFile(const std::uint8_t* data, std::size_t size)
    {
        // Our FLAC writer puts a packet's bytes down as they are, so many frames may travel as one.
        detail::PacketPtr packet(av_packet_alloc());
        if (!packet || av_new_packet(packet.get(), static_cast<int>(size)) < 0)
            throw MediaError(R::noMemory);
        std::memcpy(packet->data, data, size);
        writer->write(*packet);
    }

    void spillHeld(Part& part)
    {
        // spilled moves on only once everything is written. With nothing held this writes nothing.
        writeAll(part.spill, part.held.data(), part.held.size(), part.spilled);
        part.spilled += static_cast<std::int64_t>(part.held.size());
        part.held.clear();
    }

    // Hands a spill's records on in order: frames to the file, samples to the MD5.
    void replay(const Part& part)
    {
        std::vector<std::uint8_t> buffer;
        std::vector<std::uint8_t> frames;
        std::size_t have = 0;
        std::int64_t offset = 0;
        while (offset < part.spilled) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(part.spilled - offset, readChunk));
            // The first have bytes are the start of a record that the last read cut off; the new
            // bytes go right behind them. If 100 bytes were left, the read lands at byte 100 and
            // the record is whole again.
            buffer.resize(have + want);
            readAll(part.spill, buffer.data() + have, want, offset);
            have += want;
            offset += static_cast<std::int64_t>(want);
            std::size_t at = 0;
            // Stops at a record whose header or body isn't all there yet, leaving at on its first
            // byte.
            while (at + recordHeader <= have) {
                const std::size_t size = AV_RL32(buffer.data() + at + 1);
                if (at + recordHeader + size > have)
                    break;
                const std::uint8_t* bytes = buffer.data() + at + recordHeader;
                if (buffer[at] == frameRecord)
                    frames.insert(frames.end(), bytes, bytes + size);
                else
                    summary.hash(bytes, size);
                at += recordHeader + size;
            }
            // The frames found in this piece go out as one packet, which saves a packet for each.
            // Their order against the samples doesn't matter, as the two go to different places.
            if (!frames.empty()) {
                writeToFile(frames.data(), frames.size());
                frames.clear();
            }
            // Source and target can overlap, which memcpy doesn't allow.
            std::memmove(buffer.data(), buffer.data() + at, have - at);
            have -= at;
        }
        // All of the spill has been read, so a remainder can't be completed any more.
        if (have > 0)
            throw MediaError(R::writeFailed, "a spilled record is cut short");
    }
};

struct SegmentedFlacFile::Segment::Impl {
    // A segment made again runs alone to the end, so its encoder may take the file's threads.
    Impl(SegmentedFlacFile::Impl& file, std::size_t index, std::int64_t first, bool alone)
        : file(file), part(file.parts[index]), index(index), shift(first / file.blockFrames),
          encoder(detail::makeFrameEncoder(file.settings, file.encoding, alone ? file.settings.threads : 1)),
          conversion(file.input, encoder->spec())
    {
    }

    SegmentedFlacFile::Impl& file;
    // Points into the file's parts, which are sized once on opening; resizing that vector later
    // would leave this dangling.
    SegmentedFlacFile::Impl::Part& part;
    std::size_t index;
    // Counted in FLAC frames, not samples: with blocks of 4096, a segment from sample frame 409600
    // has a shift of 100, and its encoder's frame 0 becomes frame 100.
    std::int64_t shift; // frames before this segment's first
    // Must stay declared before conversion, whose constructor asks the encoder for its sample
    // format; members are built in the order they are declared.
    std::unique_ptr<detail::FrameEncoder> encoder;
    detail::PcmConversion conversion;
    std::vector<std::uint8_t> scratch;
    bool done = false;

    void record(Record type, const std::uint8_t* bytes, std::size_t size)
    {
        // The length is laid down lowest byte first, as AV_RL32 reads it in replay(): 4660 bytes
        // (0x1234) gives 34 12 00 00. It has to fit in 32 bits.
        const std::uint8_t header[recordHeader] = {type, static_cast<std::uint8_t>(size),
                                                   static_cast<std::uint8_t>(size >> 8),
                                                   static_cast<std::uint8_t>(size >> 16),
                                                   static_cast<std::uint8_t>(size >> 24)};
        // Header and bytes both go in before the size is tested, so a spill write ends on a
        // record's end.
        part.held.insert(part.held.end(), header, header + recordHeader);
        part.held.insert(part.held.end(), bytes, bytes + size);
        if (part.held.size() >= spillChunk)
            file.spillHeld(part);
    }

    // The samples as FLAC's MD5 takes them: interleaved, little-endian, in
    // the file's depth (24 bits from the top of 32).
    void hash(const std::uint8_t* samples, int frames)
    {
        // Takes the samples in the encoder's own format, after conversion, because the MD5 covers
        // what is encoded and not the float input.
        const detail::PcmSpec& spec = encoder->spec();
        std::size_t size = 0;
        const std::uint8_t* bytes = detail::FlacStreamSummary::hashedBytes(
            spec.format, samples, static_cast<std::size_t>(frames) * static_cast<std::size_t>(spec.channels()), scratch,
            size);
        if (index == 0)
            file.summary.hash(bytes, size);
        else
            record(samplesRecord, bytes, size);
    }

    void keep(AVPacket& packet)
    {
        // Looked at before the packet's size, since a packet may bring a new STREAMINFO and no
        // frame. A later one replaces an earlier one, so the last to come is kept.
        std::size_t size = 0;
        if (const std::uint8_t* info = av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
            info && size >= streamInfoBytes)
            part.streamInfo.assign(info, info + streamInfoBytes);
        if (packet.size <= 0)
            return;
        std::vector<std::uint8_t> frame;
        if (!detail::appendRenumberedFlacFrame(packet.data, static_cast<std::size_t>(packet.size), shift, frame))
            throw MediaError(R::encodingFailed, "the encoder made a frame that can’t be renumbered");
        // Measured after renumbering because FLAC codes the frame number in a variable number of
        // bytes: frame 5 takes one byte, but shifted by 200 it is 205 and takes two.
        part.tally.frame(frame.size());
        if (index == 0)
            file.writeToFile(frame.data(), frame.size());
        else
            record(frameRecord, frame.data(), frame.size());
    }

    void encode(const std::uint8_t* const* planes, int frames)
    {
        hash(planes[0], frames);
        // One per frame whatever the channel count, to match the frames given to close().
        part.tally.samples += frames;
        encoder->write(planes, frames, [this](AVPacket& packet) { keep(packet); });
    }
};

SegmentedFlacFile SegmentedFlacFile::openForWriting(int descriptor, const AudioFileSettings& settings,
                                                    const std::vector<int>& spills)
{
    const double rate = settings.sampleRate;
    // The rate test is written as a negation so that a NaN fails it too. A fraction is refused
    // because the encoder gets the rate as an int.
    if (settings.container != AudioFileSettings::Container::flac || settings.format != AudioFileSettings::Format::flac
        || !(rate >= 1 && rate <= INT_MAX) || rate != std::floor(rate) || settings.channels < 1
        || settings.blockFrames <= 0)
        throw MediaError(R::unsupportedFormat, "segments hold FLAC of a fixed block only");
    const ChannelLayout layout = settings.layout.channels() == settings.channels
                                     ? settings.layout
                                     : ChannelLayout::standard(settings.channels);
    auto impl = std::make_unique<Impl>(Impl{AudioFormat::float32Interleaved(rate, layout),
                                            {AV_SAMPLE_FMT_FLT, static_cast<int>(rate), layout},
                                            settings,
                                            detail::encoderSettings(settings, layout),
                                            settings.blockFrames,
                                            nullptr,
                                            {},
                                            {},
                                            spills.size() + 1});
    // The file's header comes from an encoder like every segment's, which then goes.
    impl->writer = detail::makeEncodedWriter(descriptor, settings, detail::FrameEncoder(impl->encoding).context());
    // One part more than there are spills, as segment 0 has none; spills[0] belongs to part 1.
    impl->parts.resize(spills.size() + 1);
    for (std::size_t i = 0; i < spills.size(); ++i)
        impl->parts[i + 1].spill = spills[i];
    return SegmentedFlacFile(std::move(impl));
}

SegmentedFlacFile::SegmentedFlacFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SegmentedFlacFile::SegmentedFlacFile(SegmentedFlacFile&&) noexcept = default;
SegmentedFlacFile& SegmentedFlacFile::operator=(SegmentedFlacFile&&) noexcept = default;
SegmentedFlacFile::~SegmentedFlacFile() = default;

const AudioFormat& SegmentedFlacFile::processingFormat() const { return impl_->format; }

SegmentedFlacFile::Segment SegmentedFlacFile::segment(int index, std::int64_t firstFrame)
{
    Impl& d = *impl_;
    // Frame numbers can only be shifted by whole blocks: with blocks of 4096, a start at 8192
    // passes and one at 10000 is refused. Frame 0 goes with segment 0 and with no other.
    if (index < 0 || static_cast<std::size_t>(index) >= d.parts.size() || firstFrame < 0
        || firstFrame % d.blockFrames != 0 || (index == 0) != (firstFrame == 0))
        throw std::invalid_argument("SegmentedFlacFile::segment: no such segment");
    Impl::Part& part = d.parts[static_cast<std::size_t>(index)];
    const bool again = part.made;
    // Segment 0 can't start over because its frames are already in the file and its samples in the
    // MD5.
    if (part.made) {
        // Made again: this segment's frames are made anew, and it runs to the end.
        if (index == 0)
            throw std::invalid_argument("SegmentedFlacFile::segment: the first segment can't be made again");
        // The descriptor outlives the reset. spilled returns to 0, so new records overwrite the
        // old ones from the start, and old bytes beyond them aren't read, as replay() stops at
        // spilled.
        const int spill = part.spill;
        part = Impl::Part{};
        part.spill = spill;
        d.kept = static_cast<std::size_t>(index) + 1;
    }
    part.made = true;
    return Segment(std::make_unique<Segment::Impl>(d, static_cast<std::size_t>(index), firstFrame, again));
}

// Puts the file together once the segments are done. The parts are taken in index order, which
// gives both the frames and the MD5 their order; segment 0 adds just its tally, its data being
// there already.
void SegmentedFlacFile::close(std::int64_t frames)
{
    Impl& d = *impl_;
    for (std::size_t i = 0; i < d.kept; ++i) {
        const Impl::Part& part = d.parts[i];
        if (!part.finished || part.streamInfo.empty())
            throw MediaError(R::encodingFailed, "a segment didn’t finish");
        if (i > 0)
            d.replay(part);
        d.summary.tally.add(part.tally);
    }
    // Catches a gap or an overlap between segments, such as 90000 samples made for a track of
    // 100000. A file without a single frame is refused as well.
    if (d.summary.tally.samples != frames || d.summary.tally.largest == 0)
        throw MediaError(R::encodingFailed, "the segments don’t make the whole track");
    // The last kept part's STREAMINFO is the basis that the summary turns into the one for the
    // whole.
    const Impl::Part& lastPart = d.parts[d.kept - 1];
    const std::vector<std::uint8_t> info = d.summary.streamInfo(lastPart.streamInfo.data(), lastPart.streamInfo.size());

    // A packet with no audio, just the new STREAMINFO as side data. The writer must get it before
    // finish().
    detail::PacketPtr last(av_packet_alloc());
    std::uint8_t* side = last ? av_packet_new_side_data(last.get(), AV_PKT_DATA_NEW_EXTRADATA, info.size()) : nullptr;
    if (!side)
        throw MediaError(R::noMemory);
    std::memcpy(side, info.data(), info.size());
    d.writer->write(*last);
    d.writer->finish();
}

SegmentedFlacFile::Segment::Segment(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SegmentedFlacFile::Segment::Segment(Segment&&) noexcept = default;
SegmentedFlacFile::Segment& SegmentedFlacFile::Segment::operator=(Segment&&) noexcept = default;
SegmentedFlacFile::Segment::~Segment() = default;

void SegmentedFlacFile::Segment::write(const PcmBuffer& buffer)
{
    Impl& d = *impl_;
    if (!(buffer.format() == d.file.format))
        throw MediaError(R::conversionFailed, "buffer not in the processing format");
    const auto frames = static_cast<int>(std::min<std::uint32_t>(buffer.frameLength(), INT_MAX));
    const std::uint8_t* in[] = {buffer.plane(0)};
    // The conversion may hand on its output in several pieces, or keep some back until finish()
    // flushes it.
    d.conversion.convert(in, frames, [&](const std::uint8_t* const* planes, int n) { d.encode(planes, n); });
}

void SegmentedFlacFile::Segment::finish()
{
    Impl& d = *impl_;
    if (d.done)
        return;
    // Set before the work: if a step below throws, another call does nothing, the part stays
    // unfinished and close() refuses the file.
    d.done = true;
    // The conversion is emptied first, since its last samples still have to pass through the
    // encoder before that is drained.
    d.conversion.flush([&](const std::uint8_t* const* planes, int n) { d.encode(planes, n); });
    d.encoder->finish([&](AVPacket& packet) { d.keep(packet); });
    if (d.index > 0) {
        // close() reads the spill alone, so the tail has to be in it; the memory is then given
        // back while other segments go on.
        d.file.spillHeld(d.part);
        d.part.held.shrink_to_fit();
    }
    d.part.finished = true;
}

} // namespace media
