#pragma once

#include "FFmpegOwners.h"
#include "FileSource.h"

#include <filesystem>
#include <memory>
#include <stop_token>

namespace media::detail {

// An input format context over a FileSource, opened with the MPEG-4/QuickTime
// demuxer only, so no other demuxer ever sees a file we were given as a movie.
class Demuxer {
public:
    // Whether the index follows the tracks' edit lists (the demuxer's own
    // choice of packets) or lists every packet of the media at its media time.
    enum class Edits { applied, ignored };

    // Reads the container's headers; throws MediaError. A demuxer that ignores
    // the edits only tells where the packets lie: nothing decodes for the
    // streams' shapes.
    Demuxer(const std::filesystem::path& path, std::stop_token stop, Edits edits = Edits::applied);

    AVFormatContext* context() const { return context_.get(); }
    FileSource& source() const { return *source_; }

    // A file cut short (an interrupted download or copy) still opens, because
    // its index is whole, and its packets simply stop early: the end of the
    // file is only the end of the track when the index promises nothing beyond it.
    bool indexReachesPastTheFile(const AVStream& stream) const;

private:
    static int interrupted(void* opaque);

    std::unique_ptr<FileSource> source_;
    FormatInputPtr context_;
};

} // namespace media::detail
