#pragma once

#include "FileSink.h"
#include "PacketWriter.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTags.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace media::detail {

// An Ogg Opus file: the OpusHead page, our OpusTags (tags, language,
// chapters, and the cover as METADATA_BLOCK_PICTURE), then the audio pages.
// Written by us rather than by FFmpeg's Ogg muxer, which names the library as
// the vendor and refuses a cover. Granule positions count 48 kHz samples from
// the packets' timestamps plus the pre-skip, so the last page trims the
// final packet to the exact length.
class OggOpusWriter final : public PacketWriter {
public:
    // opusHead: the OpusHead packet (the encoder's or the copied track's
    // extradata); timeBase: what the packets are stamped in. Writes the
    // header pages. Throws MediaError.
    OggOpusWriter(int descriptor, const std::vector<std::uint8_t>& opusHead, AVRational timeBase,
                  const MediaIdentity& identity);
    ~OggOpusWriter() override;

    void write(AVPacket& packet) override;
    void finish() override;

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::int64_t granule = 0;
    };

    void flushPage(bool last);
    void writePacketPages(const std::vector<std::uint8_t>& packet, std::uint8_t firstFlags, std::int64_t granule);
    void emitPage(std::uint8_t flags, std::int64_t granule, const std::vector<std::uint8_t>& lacing,
                  const std::vector<std::uint8_t>& body);
    void checkUsable() const;
    void check();

    std::unique_ptr<FileSink> sink_;
    AVRational timeBase_;
    std::int64_t preSkip_ = 0;
    // One stream per file, so any serial number does.
    std::uint32_t serial_ = 0x546F766F;
    std::uint32_t sequence_ = 0;
    // The packets of the audio page being gathered.
    std::vector<Pending> page_;
    std::int64_t pageSamples_ = 0;
    std::int64_t lastGranule_ = 0;
    std::optional<Pending> held_;
    std::optional<MediaError> failure_;
    bool finished_ = false;
};

} // namespace media::detail
