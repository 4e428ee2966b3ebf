#pragma once

#include "FileSink.h"
#include "PacketWriter.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTags.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media::detail {

// A native FLAC file: "fLaC", the STREAMINFO block, our Vorbis comment (tags,
// language, chapters, channel mask), a PICTURE block for the cover, then the
// frames as they come. Written by us rather than by FFmpeg's FLAC muxer, which
// names the library as the comment's vendor and drops the chapters. The
// STREAMINFO is rewritten at the end from the encoder's final one (total
// samples, MD5), so the descriptor must seek.
class FlacFileWriter final : public PacketWriter {
public:
    // streamInfo: the 34-byte STREAMINFO body (the encoder's or the copied
    // track's extradata). Writes the header. Throws MediaError.
    FlacFileWriter(int descriptor, const std::vector<std::uint8_t>& streamInfo, const MediaIdentity& identity,
                   const std::vector<std::string>& extraComments);
    ~FlacFileWriter() override;

    void write(AVPacket& packet) override;
    void finish() override;

private:
    void put(const std::uint8_t* bytes, std::size_t size);
    void check();
    void checkUsable() const;

    std::unique_ptr<FileSink> sink_;
    std::vector<std::uint8_t> streamInfo_;
    std::optional<MediaError> failure_;
    bool finished_ = false;
};

} // namespace media::detail
