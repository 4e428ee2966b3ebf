#pragma once

#include "EditCuts.h"
#include "FFmpegOwners.h"
#include "FileSource.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace media {

// One track's packets as the demuxer indexed them: where each lies, when it
// plays, and what of it the edit list leaves out. Made once and shared by
// every reader of that track.
struct TrackIndex {
    struct Entry {
        std::int64_t position;
        std::int64_t timestamp; // in the stream's time base
        std::int32_t size;
        std::int32_t flags;     // AVINDEX_*; AVINDEX_DISCARD_FRAME for packets outside the edit list
    };
    std::vector<Entry> entries;
    int streamIndex = -1;
    // Frames (at the stream's rate) before the first presented one, counted
    // from the first packet: what the demuxer tells the decoder to skip when
    // reading from the start (an encoder's priming, an edit that starts
    // inside a packet).
    std::int64_t startPad = 0;
    int sampleRate = 0;
    AVRational timeBase{0, 1};
    // Where the last packet ends, in the stream's time base, and the frames
    // the demuxer drops from its end.
    std::int64_t end = 0;
    std::int64_t endPadding = 0;
    // The packets at edits inside the track that the edit list cuts to the
    // sample, in entry order; the entries' timestamps already place what is
    // kept of them end to end, and none of them is marked for discard.
    std::vector<detail::EditCut> cuts;
    // Whether the timestamps rise with the entries: a later edit lists the
    // packets it decodes only to settle the decoder at times before its start.
    bool ordered = true;
    // Bytes of one frame for plain PCM, whose packets hold any number; 0 for other codecs.
    std::int64_t bytesPerFrame = 0;

    std::size_t bytes() const
    {
        return sizeof(TrackIndex) + entries.capacity() * sizeof(Entry) + cuts.capacity() * sizeof(detail::EditCut);
    }
};

} // namespace media

namespace media::detail {

// Reads a track's packets straight from the file by its shared index, through
// a descriptor of its own: a reader that needs no demuxer (and no copy of the
// index) of its own. Its packets are those the demuxer gives: discarded ones
// flagged, and the frames to skip after a seek or to drop at the end stated
// as the demuxer states them, so a decoder or a PCM reader selects the same
// frames either way; at an edit inside the track, what the index's cuts say.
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
    const TrackIndex& index() const { return *index_; }

private:
    std::shared_ptr<const TrackIndex> index_;
    FileSource file_;
    std::size_t next_ = 0;
    // Frames the next packet's reader is to skip, as after the demuxer's own seek.
    std::int64_t skip_ = 0;
    // The first cut at or after the next packet.
    std::size_t cut_ = 0;
    int lastErrno_ = 0;
};

} // namespace media::detail
