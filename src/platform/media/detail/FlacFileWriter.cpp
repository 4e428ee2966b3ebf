#include "FlacFileWriter.h"

#include "VorbisComment.h"

#include <cstring>

namespace media::detail {

namespace {

using R = FailureReason;

constexpr std::size_t streamInfoBytes = 34;
constexpr std::size_t largestBlock = 0xFFFFFF;
enum BlockType : std::uint8_t { streamInfoBlock = 0, vorbisCommentBlock = 4, pictureBlock = 6 };

void appendBlock(std::vector<std::uint8_t>& out, std::uint8_t type, bool last, const std::vector<std::uint8_t>& body)
{
    out.push_back(static_cast<std::uint8_t>((last ? 0x80 : 0) | type));
    out.push_back(static_cast<std::uint8_t>(body.size() >> 16));
    out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

} // namespace

FlacFileWriter::FlacFileWriter(int descriptor, const std::vector<std::uint8_t>& streamInfo,
                               const MediaIdentity& identity, const std::vector<std::string>& extraComments)
    : streamInfo_(streamInfo)
{
    // A copied track's configuration may carry the "fLaC" marker and block header in front.
    if (streamInfo_.size() > streamInfoBytes + 8 && std::memcmp(streamInfo_.data(), "fLaC", 4) == 0)
        streamInfo_.erase(streamInfo_.begin(), streamInfo_.begin() + 8);
    if (streamInfo_.size() < streamInfoBytes)
        throw MediaError(R::unsupportedFormat, "FLAC without STREAMINFO");
    streamInfo_.resize(streamInfoBytes);

    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint8_t> types;
    std::vector<std::uint8_t> comment = vorbisComment(identity, extraComments);
    if (comment.size() <= largestBlock) {
        blocks.push_back(std::move(comment));
        types.push_back(vorbisCommentBlock);
    }
    if (identity.cover && !identity.cover->bytes.empty()) {
        // A picture too large for a block is left out rather than the whole file refused.
        if (std::vector<std::uint8_t> picture = flacPicture(*identity.cover); picture.size() <= largestBlock) {
            blocks.push_back(std::move(picture));
            types.push_back(pictureBlock);
        }
    }
    std::vector<std::uint8_t> header{'f', 'L', 'a', 'C'};
    appendBlock(header, streamInfoBlock, blocks.empty(), streamInfo_);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        appendBlock(header, types[i], i + 1 == blocks.size(), blocks[i]);

    sink_ = std::make_unique<FileSink>(descriptor);
    put(header.data(), header.size());
}

FlacFileWriter::~FlacFileWriter() = default;

void FlacFileWriter::checkUsable() const
{
    if (failure_)
        throw *failure_;
    if (finished_)
        throw MediaError(R::writeFailed, "the file is already complete");
}

void FlacFileWriter::check()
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

void FlacFileWriter::put(const std::uint8_t* bytes, std::size_t size)
{
    avio_write(sink_->avio(), bytes, static_cast<int>(size));
    check();
}

void FlacFileWriter::write(AVPacket& packet)
{
    checkUsable();
    // The encoder's last word is a packet without audio that carries the
    // final STREAMINFO: the length and the MD5 of everything encoded.
    std::size_t size = 0;
    if (const std::uint8_t* info = av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
        info && size >= streamInfoBytes)
        streamInfo_.assign(info, info + streamInfoBytes);
    if (packet.size > 0)
        put(packet.data, static_cast<std::size_t>(packet.size));
    av_packet_unref(&packet);
}

void FlacFileWriter::finish()
{
    checkUsable();
    AVIOContext* io = sink_->avio();
    avio_flush(io);
    check();
    // The STREAMINFO body follows "fLaC" and its block header.
    if (avio_seek(io, 8, SEEK_SET) < 0)
        throw MediaError(R::writeFailed, "the file can't be rewound");
    put(streamInfo_.data(), streamInfo_.size());
    avio_seek(io, 0, SEEK_END);
    check();
    finished_ = true;
    try {
        sink_->close();
    } catch (const MediaError& e) {
        failure_ = e;
        throw;
    }
}

} // namespace media::detail
