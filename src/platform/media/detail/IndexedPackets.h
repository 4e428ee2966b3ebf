#pragma once

#include "FFmpegOwners.h"
#include "FileSource.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace media {

// One track's packets as the demuxer indexed them: where each lies and when it
// plays. Made once and shared by every reader of that track.
struct TrackIndex {
    struct Entry {
        std::int64_t position;
        std::int64_t timestamp; // in the stream's time base
        std::int32_t size;
        std::int32_t flags;     // AVINDEX_*
    };
    std::vector<Entry> entries;
    int streamIndex = -1;
};

} // namespace media

namespace media::detail {

// Reads a track's packets straight from the file by its shared index, through
// a descriptor of its own: a reader that needs no demuxer (and no copy of the
// index) of its own, for tracks whose packets carry nothing but their bytes
// and times (no composition offsets, nothing to discard).
class IndexedPackets {
public:
    // Throws MediaError when the file can't be opened.
    IndexedPackets(const std::filesystem::path& path, std::shared_ptr<const TrackIndex> index, std::stop_token stop);

    // The next packet is the last one starting at or before timestamp.
    void seek(std::int64_t timestamp);

    enum class Result { packet, end, truncated, failed, stopped };
    Result next(AVPacket& packet);
    // errno of the last failed read, 0 if none failed.
    int lastErrno() const { return lastErrno_; }
    FileSource& source() { return file_; }

private:
    std::shared_ptr<const TrackIndex> index_;
    FileSource file_;
    std::size_t next_ = 0;
    int lastErrno_ = 0;
};

} // namespace media::detail
