#pragma once

#include "FFmpegOwners.h"
#include "FileSink.h"
#include "PacketWriter.h"
#include "WriteState.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTags.h"

#include <memory>
#include <optional>
#include <string>

namespace media::detail {

// One audio stream in an M4A file (FFmpeg's iPod-flavoured MPEG-4 muxer),
// written through a descriptor, with the movie's identity: its tags (as the
// usual iTunes-style atoms), creation time, chapters, cover picture and the
// track's language, and our own name as the encoder, and the source record
// as a freeform atom (which FFmpeg's muxer can't write, so finish adds it to
// the finished index itself). The movie's time scale
// is the sample rate, so the edit list that hides the priming trims exactly.
class Mp4Muxer final : public PacketWriter {
public:
    // encoder gives the stream's parameters (its global header included).
    // Writes the file's header. Throws MediaError.
    Mp4Muxer(int descriptor, const AVCodecContext& encoder, const MediaIdentity& identity = {});
    // For packets copied as they are: the source stream's parameters and the
    // time base its packets are stamped in.
    Mp4Muxer(int descriptor, const AVCodecParameters& audio, AVRational timeBase, const MediaIdentity& identity);
    ~Mp4Muxer() override;
    Mp4Muxer(const Mp4Muxer&) = delete;
    Mp4Muxer& operator=(const Mp4Muxer&) = delete;

    // A packet stamped in the encoder's time base. Takes its reference. Throws MediaError.
    void write(AVPacket& packet) override;
    // Writes the index and flushes. Throws MediaError; the file is complete only if this returns.
    void finish() override;

private:
    void open(int descriptor, const AVCodecParameters& audio, int sampleRate, const MediaIdentity& identity);
    [[noreturn]] void fail(int averror);
    void checkUsable() const;
    void addSourceRecord();

    // Declared first so that it outlives the muxer, which writes through it.
    std::unique_ptr<FileSink> sink_;
    FormatOutputPtr muxer_;
    AVStream* stream_ = nullptr;
    AVRational encoderTimeBase_{};
    int descriptor_ = -1;
    std::string source_;
    WriteState state_;
};

} // namespace media::detail
