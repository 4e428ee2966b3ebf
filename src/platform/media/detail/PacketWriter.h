#pragma once

#include "FFmpegOwners.h"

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

} // namespace media::detail
