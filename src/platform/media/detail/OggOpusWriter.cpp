#include "OggOpusWriter.h"

#include "VorbisComment.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace media::detail {

namespace {

using R = FailureReason;

constexpr std::int64_t opusRate = 48000;
// About a second of audio per page, as other writers do: seeking stays fine-grained.
constexpr std::int64_t pageSamples = opusRate;
constexpr std::size_t mostSegments = 255;

enum PageFlags : std::uint8_t { continued = 1, firstPage = 2, lastPage = 4 };

// Ogg's CRC: polynomial 0x04C11DB7, not reflected, starting at 0.
std::uint32_t oggCrc(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int j = 0; j < 8; ++j)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

void put32le(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put64le(std::uint8_t* at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> opusTags(const MediaIdentity& identity)
{
    std::vector<std::string> extra;
    if (identity.cover && !identity.cover->bytes.empty())
        extra.push_back("METADATA_BLOCK_PICTURE=" + base64(flacPicture(*identity.cover)));
    std::vector<std::uint8_t> comment = vorbisComment(identity, extra);
    std::vector<std::uint8_t> tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    tags.insert(tags.end(), comment.begin(), comment.end());
    return tags;
}

} // namespace

OggOpusWriter::OggOpusWriter(int descriptor, const std::vector<std::uint8_t>& opusHead, AVRational timeBase,
                             const MediaIdentity& identity)
    : timeBase_(timeBase)
{
    if (opusHead.size() < 19 || std::memcmp(opusHead.data(), "OpusHead", 8) != 0 || timeBase.num <= 0
        || timeBase.den <= 0)
        throw MediaError(R::unsupportedFormat, "Opus without OpusHead");
    preSkip_ = opusHead[10] | (opusHead[11] << 8);
    sink_ = std::make_unique<FileSink>(descriptor);
    // The identification header is alone on the first page, the comment
    // header starts the second, and audio starts on a page of its own.
    writePacketPages(opusHead, firstPage, 0);
    writePacketPages(opusTags(identity), 0, 0);
}

OggOpusWriter::~OggOpusWriter() = default;

void OggOpusWriter::checkUsable() const
{
    if (failure_)
        throw *failure_;
    if (finished_)
        throw MediaError(R::writeFailed, "the file is already complete");
}

void OggOpusWriter::check()
{
    if (int error = sink_->avio()->error; error < 0) {
        try {
            sink_->fail(error);
        } catch (const MediaError& e) {
            failure_ = e;
            throw;
        }
    }
}

void OggOpusWriter::emitPage(std::uint8_t flags, std::int64_t granule, const std::vector<std::uint8_t>& lacing,
                             const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> page(27 + lacing.size());
    std::memcpy(page.data(), "OggS", 4);
    page[4] = 0;
    page[5] = flags;
    put64le(&page[6], static_cast<std::uint64_t>(granule));
    put32le(&page[14], serial_);
    put32le(&page[18], sequence_++);
    put32le(&page[22], 0);
    page[26] = static_cast<std::uint8_t>(lacing.size());
    std::copy(lacing.begin(), lacing.end(), page.begin() + 27);
    std::uint32_t crc = oggCrc(page.data(), page.size());
    crc = oggCrc(body.data(), body.size(), crc);
    put32le(&page[22], crc);
    avio_write(sink_->avio(), page.data(), static_cast<int>(page.size()));
    avio_write(sink_->avio(), body.data(), static_cast<int>(body.size()));
    check();
}

// One packet on pages of its own (the headers): a packet longer than a page
// continues on the next, and only the page where it ends carries the granule.
void OggOpusWriter::writePacketPages(const std::vector<std::uint8_t>& packet, std::uint8_t firstFlags,
                                     std::int64_t granule)
{
    std::size_t offset = 0;
    std::uint8_t flags = firstFlags;
    for (;;) {
        std::vector<std::uint8_t> lacing;
        std::size_t take = 0;
        bool ends = false;
        while (lacing.size() < mostSegments) {
            const std::size_t left = packet.size() - offset - take;
            const std::size_t segment = std::min<std::size_t>(left, 255);
            lacing.push_back(static_cast<std::uint8_t>(segment));
            take += segment;
            if (segment < 255) {
                ends = true;
                break;
            }
        }
        std::vector<std::uint8_t> body(packet.begin() + static_cast<std::ptrdiff_t>(offset),
                                       packet.begin() + static_cast<std::ptrdiff_t>(offset + take));
        emitPage(flags, ends ? granule : -1, lacing, body);
        offset += take;
        if (ends)
            return;
        flags = continued;
    }
}

void OggOpusWriter::flushPage(bool last)
{
    if (page_.empty())
        return;
    std::vector<std::uint8_t> lacing;
    std::vector<std::uint8_t> body;
    for (const Pending& p : page_) {
        for (std::size_t left = p.bytes.size();; left -= 255) {
            lacing.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(left, 255)));
            if (left < 255)
                break;
        }
        body.insert(body.end(), p.bytes.begin(), p.bytes.end());
    }
    emitPage(last ? lastPage : 0, page_.back().granule, lacing, body);
    page_.clear();
    pageSamples_ = 0;
}

void OggOpusWriter::write(AVPacket& packet)
{
    checkUsable();
    if (packet.size <= 0) {
        av_packet_unref(&packet);
        return;
    }
    // An audio page holds whole packets; the encoder's 20 ms packets (at most
    // 1275 bytes for each of up to eight streams) stay far below a page's 255
    // lacing values, and only a damaged copied track could come near them.
    if (static_cast<std::size_t>(packet.size) / 255 + 1 > mostSegments) {
        av_packet_unref(&packet);
        throw MediaError(R::unsupportedFormat, "an Opus packet too large for an Ogg page");
    }
    // Where this packet's samples end, counted from the stream's start with
    // the pre-skip in front: the first packet's timestamp is -pre-skip.
    const std::int64_t end = av_rescale_q(packet.pts + packet.duration, timeBase_, AVRational{1, opusRate});
    const std::int64_t granule = std::max(lastGranule_, end + preSkip_);
    const std::int64_t samples = granule - lastGranule_;
    lastGranule_ = granule;
    Pending p{std::vector<std::uint8_t>(packet.data, packet.data + packet.size), granule};
    av_packet_unref(&packet);
    // A packet is held back one step, so the last one goes out on the page marked last.
    if (held_) {
        const std::size_t segments = held_->bytes.size() / 255 + 1;
        std::size_t used = 0;
        for (const Pending& q : page_)
            used += q.bytes.size() / 255 + 1;
        if (used + segments > mostSegments)
            flushPage(false);
        page_.push_back(std::move(*held_));
        pageSamples_ += samples;
        if (pageSamples_ >= pageSamples)
            flushPage(false);
    }
    held_ = std::move(p);
}

void OggOpusWriter::finish()
{
    checkUsable();
    if (held_) {
        std::size_t used = 0;
        for (const Pending& q : page_)
            used += q.bytes.size() / 255 + 1;
        if (used + held_->bytes.size() / 255 + 1 > mostSegments)
            flushPage(false);
        page_.push_back(std::move(*held_));
        held_.reset();
    }
    flushPage(true);
    finished_ = true;
    try {
        sink_->close();
    } catch (const MediaError& e) {
        failure_ = e;
        throw;
    }
}

} // namespace media::detail
