#pragma once

#include "FFmpegOwners.h"
#include "FileSink.h"
#include "PacketWriter.h"
#include "WriteState.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTags.h"

#include <memory>
#include <optional>

namespace media::detail {

// An MP3 file through FFmpeg's MP3 muxer: an ID3v2.4 tag with the movie's
// tags, the track's language (TLAN), chapters (CHAP/CTOC), cover (APIC) and
// our name (TSSE), then an Info frame whose LAME tag holds the encoder delay
// and padding, so decoders play exactly the samples given. The muxer fills in
// the Info frame at the end, so the descriptor must seek.
class Mp3Muxer final : public PacketWriter {
public:
    // audio: the stream's parameters; timeBase: what its packets are stamped
    // in. Writes the tag. Throws MediaError.
    Mp3Muxer(int descriptor, const AVCodecParameters& audio, AVRational timeBase, const MediaIdentity& identity);
    ~Mp3Muxer() override;

    void write(AVPacket& packet) override;
    void finish() override;

private:
    void send(AVPacket& packet);
    [[noreturn]] void fail(int averror);
    void checkUsable() const;

    // Declared first so that it outlives the muxer, which writes through it.
    std::unique_ptr<FileSink> sink_;
    FormatOutputPtr muxer_;
    AVStream* stream_ = nullptr;
    AVRational timeBase_{};
    // Held back one packet, so that the last one can say how much of it is padding.
    PacketPtr held_;
    WriteState state_;
};

} // namespace media::detail
