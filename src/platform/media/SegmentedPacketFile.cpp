#include "SegmentedPacketFile.h"

#include "MediaError.h"
#include "detail/AacEncoder.h"
#include "detail/EncodedFileOutput.h"
#include "detail/ErrorText.h"
#include "detail/Mp3SeamFixer.h"
#include "detail/PacketWriter.h"
#include "detail/PcmConversion.h"
#include "detail/ReadFully.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace media {

namespace {

using R = FailureReason;
using Container = AudioFileSettings::Container;
using Format = AudioFileSettings::Format;

// What a spill keeps of each packet; neither MPEG-4's nor Ogg's writer needs more.
struct PacketHeader {
    std::int64_t pts;
    std::int64_t duration;
    std::int32_t size;
    std::int32_t flags;
};

// Packets held in memory before they are written out to the spill.
constexpr std::size_t spillChunk = 256 << 10;
// The most of a spill read back at once.
constexpr std::int64_t replayChunk = 64 << 20;

MediaError spillError(int err) { return detail::writeError(AVERROR(err), err); }

// One row per container that segments may write: the encoder each segment
// runs (the writer is the container's one packet writer), its fixer, and how
// far past its end a segment's encoder codes for the fixer to find a seam in.
// AAC's and Opus's packets decode on their own, so their rows have no fixer.
struct SegmentedRow {
    Container container;
    Format format;
    std::unique_ptr<detail::FrameEncoder> (*encoder)(const AudioFileSettings& settings, const ChannelLayout& layout);
    // Null: the packets each segment keeps go to the writer as they are.
    std::unique_ptr<detail::PacketFixer> (*fixer)(const AVCodecContext& encoder);
    std::int64_t codedPastEnd; // samples
};

// MP3: the frames past a segment's end among which its seam with the next is
// the first at which the next one's frames fit after its own (the seam
// test's seams fell at most 15 frames in).
constexpr std::int64_t mp3Overlap = 40;

const SegmentedRow rows[] = {
    {Container::m4a, Format::mpeg4AAC,
     [](const AudioFileSettings& s, const ChannelLayout& layout) -> std::unique_ptr<detail::FrameEncoder> {
         return std::make_unique<detail::AacEncoder>(static_cast<int>(s.sampleRate), layout, s.bitRate, true);
     },
     nullptr, 0},
    {Container::ogg, Format::opus,
     [](const AudioFileSettings& s, const ChannelLayout& layout) {
         return std::make_unique<detail::FrameEncoder>(detail::encoderSettings(s, layout));
     },
     nullptr, 0},
    {Container::mp3, Format::mp3,
     [](const AudioFileSettings& s, const ChannelLayout& layout) {
         return std::make_unique<detail::FrameEncoder>(detail::encoderSettings(s, layout));
     },
     [](const AVCodecContext& encoder) -> std::unique_ptr<detail::PacketFixer> {
         return std::make_unique<detail::Mp3SeamFixer>(encoder.frame_size, encoder.initial_padding, mp3Overlap);
     },
     mp3Overlap * 1152},
};

const SegmentedRow* rowOf(const AudioFileSettings& settings)
{
    for (const SegmentedRow& row : rows)
        if (row.container == settings.container && row.format == settings.format)
            return &row;
    return nullptr;
}

ChannelLayout layoutOf(const AudioFileSettings& settings)
{
    return settings.layout.channels() == settings.channels ? settings.layout
                                                           : ChannelLayout::standard(settings.channels);
}

} // namespace

struct SegmentedPacketFile::Impl {
    struct Waiting {
        int spill = -1;
        std::int64_t spilled = 0; // bytes in the spill file
        std::vector<std::uint8_t> held;
        bool direct = false;   // its turn has come: packets go straight to the writer
        bool finished = false;
        bool started = false;
    };

    Impl(int descriptor, const AudioFileSettings& settings, const SegmentedRow& row, const std::vector<int>& spills)
        : settings(settings), row(row), layout(layoutOf(settings)),
          format(AudioFormat::float32Interleaved(settings.sampleRate, layout))
    {
        // The writer takes its stream's parameters (the decoder configuration
        // included) from an encoder like every segment's, which then goes.
        const std::unique_ptr<detail::FrameEncoder> encoder = row.encoder(settings, layout);
        writer = detail::makeEncodedWriter(descriptor, settings, encoder->context());
        if (row.fixer)
            fixer = row.fixer(encoder->context());
        segments.resize(spills.size() + 1);
        segments[0].direct = true;
        for (std::size_t i = 0; i < spills.size(); ++i)
            segments[i + 1].spill = spills[i];
    }

    AudioFileSettings settings;
    const SegmentedRow& row;
    ChannelLayout layout;
    AudioFormat format;
    std::mutex mutex;
    std::unique_ptr<detail::PacketWriter> writer;
    std::unique_ptr<detail::PacketFixer> fixer;
    std::vector<Waiting> segments;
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

    void write(std::size_t index, std::int64_t pts, std::int64_t duration, int flags, const std::uint8_t* data,
               int size)
    {
        detail::PacketPtr packet(av_packet_alloc());
        if (!packet || av_new_packet(packet.get(), size) < 0)
            throw MediaError(R::noMemory);
        std::memcpy(packet->data, data, static_cast<std::size_t>(size));
        packet->pts = packet->dts = pts;
        packet->duration = duration;
        packet->flags = flags;
        if (fixer)
            fixer->pass(index, *packet, *writer);
        else
            writer->write(*packet);
    }

    void replay(std::size_t index, const std::uint8_t* bytes, std::size_t size)
    {
        std::size_t at = 0;
        while (at + sizeof(PacketHeader) <= size) {
            PacketHeader header{};
            std::memcpy(&header, bytes + at, sizeof header);
            at += sizeof header;
            if (header.size < 0 || at + static_cast<std::size_t>(header.size) > size)
                throw MediaError(R::writeFailed, "a spilled packet is cut short");
            write(index, header.pts, header.duration, header.flags, bytes + at, header.size);
            at += static_cast<std::size_t>(header.size);
        }
    }

    // Segment index's turn: what it spilled and holds goes to the writer, and
    // from now on its packets go there directly. Called with the mutex held.
    void takeTurn(std::size_t index)
    {
        Waiting& w = segments[index];
        std::vector<std::uint8_t> chunk;
        std::int64_t offset = 0;
        // Records never straddle a read: the spill is read back in the pieces it was written in.
        while (offset < w.spilled) {
            const auto want = static_cast<std::size_t>(std::min(w.spilled - offset, replayChunk));
            chunk.resize(want);
            if (!detail::readFully(w.spill, chunk.data(), want, static_cast<off_t>(offset)))
                throw MediaError(R::writeFailed, "the spill can’t be read back");
            // Whole records only; a partial one is read again with the next piece.
            std::size_t whole = 0;
            while (whole + sizeof(PacketHeader) <= want) {
                PacketHeader header{};
                std::memcpy(&header, chunk.data() + whole, sizeof header);
                const std::size_t record = sizeof header + static_cast<std::size_t>(std::max(header.size, 0));
                if (whole + record > want)
                    break;
                whole += record;
            }
            if (whole == 0)
                throw MediaError(R::writeFailed, "a spilled packet is cut short");
            replay(index, chunk.data(), whole);
            offset += static_cast<std::int64_t>(whole);
        }
        replay(index, w.held.data(), w.held.size());
        w.held.clear();
        w.held.shrink_to_fit();
        w.direct = true;
    }

    // A packet of segment index, in order within it.
    void packet(std::size_t index, const AVPacket& p)
    {
        std::lock_guard lock(mutex);
        checkUsable();
        Waiting& w = segments[index];
        try {
            if (w.direct) {
                write(index, p.pts, p.duration, p.flags, p.data, p.size);
                return;
            }
            const PacketHeader header{p.pts, p.duration, p.size, p.flags};
            const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
            w.held.insert(w.held.end(), h, h + sizeof header);
            w.held.insert(w.held.end(), p.data, p.data + p.size);
            if (w.held.size() >= spillChunk)
                writeHeld(w);
        } catch (const MediaError& e) {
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
                if (!segments[i].direct || !segments[i].finished || segments[i + 1].direct)
                    continue;
                takeTurn(i + 1);
            }
        } catch (const MediaError& e) {
            failure = e;
            throw;
        }
    }
};

struct SegmentedPacketFile::Segment::Impl {
    Impl(SegmentedPacketFile::Impl& file, std::size_t index, std::int64_t feedFrom, std::int64_t keepFrom,
         std::int64_t keepTo)
        : file(file), index(index), encoder(file.row.encoder(file.settings, file.layout)), feedFrom(feedFrom),
          keepFrom(keepFrom), keepTo(keepTo)
    {
        // As the sequential file's writer, which hands on samples already in the encoder's format as they are.
        const detail::PcmSpec processing{AV_SAMPLE_FMT_FLT, static_cast<int>(file.settings.sampleRate), file.layout};
        if (!(processing == encoder->spec()))
            conversion.emplace(processing, encoder->spec());
    }

    SegmentedPacketFile::Impl& file;
    std::size_t index;
    std::unique_ptr<detail::FrameEncoder> encoder;
    std::optional<detail::PcmConversion> conversion;
    std::int64_t feedFrom;
    std::int64_t keepFrom;
    std::int64_t keepTo;
    bool done = false;

    void keep(AVPacket& packet)
    {
        // The encoder counts from the first frame it was fed.
        packet.pts += feedFrom;
        packet.dts += feedFrom;
        // A fixer chooses among all of them.
        if (!file.fixer && (packet.pts < keepFrom || packet.pts >= keepTo))
            return;
        file.packet(index, packet);
    }

    void encode(const std::uint8_t* const* planes, int frames)
    {
        encoder->write(planes, frames, [&](AVPacket& packet) { keep(packet); });
    }
};

SegmentedPacketFile SegmentedPacketFile::openForWriting(int descriptor, const AudioFileSettings& settings,
                                                        const std::vector<int>& spills)
{
    const double rate = settings.sampleRate;
    const SegmentedRow* row = rowOf(settings);
    if (!row || !(rate >= 1 && rate <= INT_MAX) || rate != std::floor(rate) || settings.channels < 1
        || settings.bitRate <= 0)
        throw MediaError(R::unsupportedFormat, "segments hold AAC in M4A, Opus in Ogg or MP3 only");
    return SegmentedPacketFile(std::make_unique<Impl>(descriptor, settings, *row, spills));
}

SegmentedPacketFile::SegmentedPacketFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SegmentedPacketFile::SegmentedPacketFile(SegmentedPacketFile&&) noexcept = default;
SegmentedPacketFile& SegmentedPacketFile::operator=(SegmentedPacketFile&&) noexcept = default;
SegmentedPacketFile::~SegmentedPacketFile() = default;

const AudioFormat& SegmentedPacketFile::processingFormat() const { return impl_->format; }
int SegmentedPacketFile::segmentCount() const { return static_cast<int>(impl_->segments.size()); }

std::int64_t SegmentedPacketFile::codedPastEnd(const AudioFileSettings& settings)
{
    const SegmentedRow* row = rowOf(settings);
    return row ? row->codedPastEnd : 0;
}

SegmentedPacketFile::Segment SegmentedPacketFile::segment(int index, std::int64_t feedFrom, std::int64_t keepFrom,
                                                          std::int64_t keepTo)
{
    if (index < 0 || index >= segmentCount() || impl_->segments[static_cast<std::size_t>(index)].started)
        throw std::invalid_argument("SegmentedPacketFile::segment: no such segment, or made twice");
    impl_->segments[static_cast<std::size_t>(index)].started = true;
    if (impl_->fixer) {
        std::lock_guard lock(impl_->mutex);
        impl_->fixer->keeps(static_cast<std::size_t>(index), keepFrom, keepTo);
    }
    return Segment(
        std::make_unique<Segment::Impl>(*impl_, static_cast<std::size_t>(index), feedFrom, keepFrom, keepTo));
}

void SegmentedPacketFile::close()
{
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    d.checkUsable();
    for (const Impl::Waiting& w : d.segments)
        if (!w.finished || !w.direct)
            throw MediaError(R::encodingFailed, "a segment didn’t finish");
    try {
        if (d.fixer)
            d.fixer->finish(*d.writer);
        d.writer->finish();
    } catch (const MediaError& e) {
        d.failure = e;
        throw;
    }
}

SegmentedPacketFile::Segment::Segment(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SegmentedPacketFile::Segment::Segment(Segment&&) noexcept = default;
SegmentedPacketFile::Segment& SegmentedPacketFile::Segment::operator=(Segment&&) noexcept = default;
SegmentedPacketFile::Segment::~Segment() = default;

void SegmentedPacketFile::Segment::write(const PcmBuffer& buffer)
{
    Impl& d = *impl_;
    if (!(buffer.format() == d.file.format))
        throw MediaError(R::conversionFailed, "buffer not in the processing format");
    const auto frames = static_cast<int>(std::min<std::uint32_t>(buffer.frameLength(), INT_MAX));
    const std::uint8_t* in[] = {buffer.plane(0)};
    if (!d.conversion) {
        d.encode(in, frames);
        return;
    }
    d.conversion->convert(in, frames, [&](const std::uint8_t* const* planes, int n) { d.encode(planes, n); });
}

void SegmentedPacketFile::Segment::finish()
{
    Impl& d = *impl_;
    if (d.done)
        return;
    d.done = true;
    // Only the last segment's end is the track's: its encoder is drained, and its
    // last packet says how much of its final frame is audio.
    if (d.keepTo == INT64_MAX) {
        if (d.conversion)
            d.conversion->flush([&](const std::uint8_t* const* planes, int n) { d.encode(planes, n); });
        d.encoder->finish([&](AVPacket& packet) { d.keep(packet); });
    }
    d.file.finished(d.index);
}

} // namespace media
