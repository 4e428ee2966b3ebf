#pragma once

#include "AudioFile.h"
#include "AudioFormat.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// A lossy file (AAC in M4A, Opus in Ogg, MP3) encoded in segments, each by its own
// thread and encoder, and written as one stream in order by the container's
// one packet writer. A segment's encoder starts before the segment (its
// pre-roll, which lets the encoder's rate control and analysis settle) and
// only the packets of the segment's own frames are kept (MP3's segments meet
// at a frame past the boundary where the bit reservoir lets them, and their
// frames' main data is laid out again). Packets that come
// before their turn wait in an unnamed spill file, so memory stays small
// however far ahead a segment is. Which encoder each container takes is a row
// of a table in the source.
class SegmentedPacketFile {
public:
    // The file goes through descriptor; spills holds one descriptor per
    // segment after the first (files no one else uses, such as unnamed ones
    // beside the output). All stay open and the caller's. Throws MediaError.
    static SegmentedPacketFile openForWriting(int descriptor, const AudioFileSettings& settings,
                                              const std::vector<int>& spills);

    SegmentedPacketFile(SegmentedPacketFile&&) noexcept;
    SegmentedPacketFile& operator=(SegmentedPacketFile&&) noexcept;
    ~SegmentedPacketFile();

    // Samples past its end each segment but the last must be fed beyond what
    // the encoder itself looks ahead: where its seam with the next is chosen (MP3).
    static std::int64_t codedPastEnd(const AudioFileSettings& settings);

    const AudioFormat& processingFormat() const;
    int segmentCount() const;

    class Segment {
    public:
        Segment(Segment&&) noexcept;
        Segment& operator=(Segment&&) noexcept;
        ~Segment();
        // Audio from the segment's first fed frame on, in order. Throws MediaError.
        void write(const PcmBuffer& buffer);
        // All the segment keeps has been written (the last one's encoder is
        // drained): its packets go to the file when their turn comes. Throws MediaError.
        void finish();

        struct Impl;

    private:
        friend class SegmentedPacketFile;
        explicit Segment(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };
    // Segment index (0 first) is fed from output frame feedFrom (a multiple of
    // the codec's frame length) and keeps the packets that start in frames
    // [keepFrom, keepTo); the last segment keeps to the end. Throws MediaError.
    Segment segment(int index, std::int64_t feedFrom, std::int64_t keepFrom, std::int64_t keepTo);

    // Once every segment has finished: the index and trailer. Throws MediaError.
    void close();

    struct Impl;

private:
    explicit SegmentedPacketFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
