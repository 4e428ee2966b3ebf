#pragma once

#include "FFmpegOwners.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaTags.h"

#include <memory>

namespace media::detail {

// Where an encoder's (or a copied track's) packets become a file: a container
// writer for one audio stream.
class PacketWriter {
public:
    virtual ~PacketWriter() = default;
    // A packet stamped in the time base the writer was made with. Throws MediaError.
    virtual void write(AVPacket& packet) = 0;
    // Completes the file; it is whole only if this returns. Throws MediaError.
    virtual void finish() = 0;
};

// The one writer of each container for a stream of these parameters (an
// encoder's or a copied track's) whose packets are stamped in timeBase: the
// MPEG-4 muxer for M4A, our FLAC and Ogg Opus writers, FFmpeg's MP3 muxer.
// Writes the file's header. Throws MediaError.
std::unique_ptr<PacketWriter> makePacketWriter(int descriptor, AudioFileSettings::Container container,
                                               const AVCodecParameters& audio, AVRational timeBase,
                                               const MediaIdentity& identity);

} // namespace media::detail
