#include "Mp4Muxer.h"

#include "ErrorText.h"
#include "MuxerIdentity.h"
#include "ReadFully.h"
#include "platform/media/MediaError.h"

#include "platform/media/ErrorTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

namespace media::detail {

namespace {

using R = FailureReason;

MediaError setupError(int averror)
{
    return MediaError(averror == AVERROR(ENOMEM) ? R::noMemory : R::unsupportedFormat, averrorText(averror));
}

} // namespace

Mp4Muxer::Mp4Muxer(int descriptor, const AVCodecContext& encoder, const MediaIdentity& identity)
    : encoderTimeBase_(encoder.time_base)
{
    CodecParametersPtr parameters(avcodec_parameters_alloc());
    if (!parameters)
        throw MediaError(R::noMemory);
    if (int ret = avcodec_parameters_from_context(parameters.get(), &encoder); ret < 0)
        throw setupError(ret);
    open(descriptor, *parameters, encoder.sample_rate, identity);
}

Mp4Muxer::Mp4Muxer(int descriptor, const AVCodecParameters& audio, AVRational timeBase, const MediaIdentity& identity)
    : encoderTimeBase_(timeBase)
{
    open(descriptor, audio, audio.sample_rate, identity);
}

void Mp4Muxer::open(int descriptor, const AVCodecParameters& audio, int sampleRate, const MediaIdentity& identity)
{
    const AVOutputFormat* format = av_guess_format("ipod", nullptr, nullptr);
    if (!format)
        throw MediaError(R::unsupportedFormat, "no ipod muxer");
    AVFormatContext* raw = nullptr;
    if (int ret = avformat_alloc_output_context2(&raw, format, nullptr, nullptr); ret < 0 || !raw)
        throw setupError(ret < 0 ? ret : AVERROR(ENOMEM));
    muxer_.reset(raw);
    // Only for the muxer's checks (the iPod muxer warns unless the name ends in
    // .m4a); with pb set, the muxer opens nothing by this name.
    muxer_->url = av_strdup("audio.m4a");
    if (!muxer_->url)
        throw MediaError(R::noMemory);
    // The MPEG-4 muxer states the edit list's length in movie time, 1/1000 s by
    // default, which rounds the end trim by up to 44 samples at 44.1 kHz;
    // counting movie time in samples keeps the played length exact.
    if (muxer_->priv_data && av_opt_find(muxer_->priv_data, "movie_timescale", nullptr, 0, 0) && sampleRate > 0) {
        if (int ret = av_opt_set_int(muxer_->priv_data, "movie_timescale", sampleRate, 0); ret < 0)
            throw setupError(ret);
    }
    stream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (!stream_)
        throw MediaError(R::noMemory);
    if (int ret = avcodec_parameters_copy(stream_->codecpar, &audio); ret < 0)
        throw setupError(ret);
    stream_->codecpar->codec_tag = 0;
    stream_->time_base = encoderTimeBase_;
    setTag(&stream_->metadata, "language", identity.language);

    const MediaTags& t = identity.tags;
    setTag(&muxer_->metadata, "title", t.title);
    setTag(&muxer_->metadata, "artist", t.artist);
    setTag(&muxer_->metadata, "album", t.album);
    setTag(&muxer_->metadata, "album_artist", t.albumArtist);
    setTag(&muxer_->metadata, "composer", t.composer);
    setTag(&muxer_->metadata, "date", t.date);
    setTag(&muxer_->metadata, "comment", t.comment);
    setTag(&muxer_->metadata, "genre", t.genre);
    setTag(&muxer_->metadata, "copyright", t.copyright);
    // The movie header's time comes from this tag as the header is written.
    setTag(&muxer_->metadata, "creation_time", t.creationTime);
    addChapters(*muxer_, identity.chapters);

    AVStream* cover = addCoverStream(*muxer_, identity);

    descriptor_ = descriptor;
    source_ = identity.source;
    sink_ = std::make_unique<FileSink>(descriptor);
    muxer_->pb = sink_->avio();
    if (int ret = avformat_write_header(muxer_.get(), nullptr); ret < 0) {
        // A header the muxer refuses is a format problem; one it can't write is an I/O problem.
        if (sink_->lastErrno() != 0 || sink_->avio()->error < 0)
            fail(ret);
        throw setupError(ret);
    }
    // The MPEG-4 muxer names itself as the encoding tool unless given one; the
    // tags go out with the index at the end, so this is in time. The header
    // also put the library's name under "encoder", which no atom of ours needs.
    av_dict_set(&muxer_->metadata, "encoder", nullptr, 0);
    setTag(&muxer_->metadata, "encoding_tool", identity.encoder.empty() ? std::string("TovoExtract") : identity.encoder);
    if (cover) {
        PacketPtr picture = coverPacket(*identity.cover, *cover);
        if (int ret = av_write_frame(muxer_.get(), picture.get()); ret < 0)
            fail(ret);
    }
}

// The muxer's teardown in avformat_free_context writes nothing, so an
// abandoned file keeps only what had been written.
Mp4Muxer::~Mp4Muxer() = default;

void Mp4Muxer::fail(int averror)
{
    state_.guard([&] { sink_->fail(averror); });
    // FileSink::fail always throws; this is for the compiler.
    throw MediaError(R::writeFailed);
}

void Mp4Muxer::checkUsable() const { state_.check(); }

void Mp4Muxer::write(AVPacket& packet)
{
    checkUsable();
    av_packet_rescale_ts(&packet, encoderTimeBase_, stream_->time_base);
    packet.stream_index = stream_->index;
    // Takes the packet's reference whether it succeeds or not.
    if (int written = av_interleaved_write_frame(muxer_.get(), &packet); written < 0)
        fail(written);
}

void Mp4Muxer::finish()
{
    checkUsable();
    if (int ret = av_interleaved_write_frame(muxer_.get(), nullptr); ret < 0)
        fail(ret);
    if (int ret = av_write_trailer(muxer_.get()); ret < 0)
        fail(ret);
    state_.finish();
    state_.guard([&] {
        sink_->close();
        addSourceRecord();
    });
}

namespace {

std::uint32_t bigAt(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16
         | static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

void putBig(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void appendBox(std::vector<std::uint8_t>& b, const char* type, const std::vector<std::uint8_t>& body)
{
    const std::size_t at = b.size();
    b.resize(at + 8);
    putBig(b, at, 8 + body.size());
    std::memcpy(b.data() + at + 4, type, 4);
    b.insert(b.end(), body.begin(), body.end());
}

std::vector<std::uint8_t> fullBoxBody(std::uint32_t versionFlags, std::string_view text)
{
    std::vector<std::uint8_t> body(4 + text.size());
    putBig(body, 0, versionFlags);
    std::copy(text.begin(), text.end(), body.begin() + 4);
    return body;
}

// The freeform item: mean and name say whose it is, data (type 1: UTF-8,
// locale 0) holds the text.
std::vector<std::uint8_t> freeformItem(const std::string& text)
{
    std::vector<std::uint8_t> body;
    appendBox(body, "mean", fullBoxBody(0, "com.tovo.TovoExtract"));
    appendBox(body, "name", fullBoxBody(0, "source"));
    // Type 1 (UTF-8), then a locale of 0 before the text.
    std::vector<std::uint8_t> data = fullBoxBody(1, std::string(4, '\0') + text);
    appendBox(body, "data", data);
    std::vector<std::uint8_t> item;
    appendBox(item, "----", body);
    return item;
}

// A child box of type in [from, end) of the buffer: its offset, or npos.
std::size_t findChild(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t end, const char* type)
{
    for (std::size_t at = from; at + 8 <= end;) {
        const std::size_t size = bigAt(b, at);
        if (size < 8 || size > end - at)
            return std::string::npos;
        if (std::memcmp(b.data() + at + 4, type, 4) == 0)
            return at;
        at += size;
    }
    return std::string::npos;
}

MediaError readBackError(const char* what, int error = 0)
{
    return error ? MediaError(reasonForErrno(error, Access::writing), std::string(what) + ": " + std::strerror(error))
                 : MediaError(R::writeFailed, what);
}

// Where the movie box starts and how long it is; it must end the file, so that
// it can grow where it stands. Throws MediaError.
std::pair<std::uint64_t, std::uint64_t> movieBoxOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw readBackError("couldn’t measure the M4A file", errno);
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t moovAt = 0, moovSize = 0;
    for (std::uint64_t at = 0; at + 8 <= fileSize;) {
        std::uint8_t h[16];
        if (!readFully(fd, h, 8, static_cast<off_t>(at)))
            throw readBackError("couldn’t read back the M4A file", errno);
        std::uint64_t size = std::uint64_t(h[0]) << 24 | std::uint64_t(h[1]) << 16 | std::uint64_t(h[2]) << 8 | h[3];
        if (size == 1) {
            if (!readFully(fd, h + 8, 8, static_cast<off_t>(at + 8)))
                throw readBackError("couldn’t read back the M4A file", errno);
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | h[i];
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < 8 || size > fileSize - at)
            throw readBackError("the M4A file's boxes don't add up");
        if (std::memcmp(h + 4, "moov", 4) == 0) {
            moovAt = at;
            moovSize = size;
        }
        at += size;
    }
    if (moovSize == 0 || moovAt + moovSize != fileSize || moovSize > 0xFFFFFFFFu)
        throw readBackError("the M4A file's movie box isn't where it can grow");
    return {moovAt, moovSize};
}

} // namespace

// The muxer wrote the movie box last, after the samples, so it can grow where
// it stands: the item goes at the end of moov/udta/meta/ilst, those four
// boxes' sizes grow by its length, and no sample moves.
void Mp4Muxer::addSourceRecord()
{
    if (source_.empty())
        return;
    const auto fail = [](const char* what, int error = 0) { return readBackError(what, error); };
    const auto [moovAt, moovSize] = movieBoxOf(descriptor_);
    std::vector<std::uint8_t> moov(moovSize);
    if (!readFully(descriptor_, moov.data(), moov.size(), static_cast<off_t>(moovAt)))
        throw fail("couldn’t read back the M4A file", errno);
    if (bigAt(moov, 0) != moovSize)
        throw fail("the M4A file's movie box has a 64-bit size");

    const std::size_t udta = findChild(moov, 8, moov.size(), "udta");
    const std::size_t meta = udta == std::string::npos ? udta : findChild(moov, udta + 8, udta + bigAt(moov, udta), "meta");
    const std::size_t ilst =
        meta == std::string::npos ? meta : findChild(moov, meta + 12, meta + bigAt(moov, meta), "ilst");
    if (ilst == std::string::npos)
        throw fail("the M4A file has no metadata list");
    const std::vector<std::uint8_t> item = freeformItem(source_);
    const std::size_t insertAt = ilst + bigAt(moov, ilst);
    for (std::size_t box : {std::size_t{0}, udta, meta, ilst})
        putBig(moov, box, bigAt(moov, box) + item.size());
    moov.insert(moov.begin() + static_cast<std::ptrdiff_t>(insertAt), item.begin(), item.end());
    for (std::size_t done = 0; done < moov.size();) {
        const ssize_t put = ::pwrite(descriptor_, moov.data() + done, moov.size() - done,
                                     static_cast<off_t>(moovAt + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw fail("couldn’t write the M4A file's index", put < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(put);
    }
}

} // namespace media::detail
