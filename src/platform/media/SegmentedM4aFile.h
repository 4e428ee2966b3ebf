#pragma once

#include "AudioFile.h"
#include "AudioFormat.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// An M4A file whose AAC is encoded in segments, each by its own thread and
// encoder, and muxed as one stream in order. A segment's encoder starts before
// the segment (its pre-roll, which lets the encoder's rate control and window
// choices settle) and only the packets of the segment's own frames are kept.
// Packets that come before their turn wait in an unnamed spill file, so memory
// stays small however far ahead a segment is.
class SegmentedM4aFile {
public:
    // The M4A goes through descriptor; spills holds one descriptor per segment
    // after the first (files no one else uses, such as unnamed ones beside the
    // output). All stay open and the caller's. Throws MediaError.
    static SegmentedM4aFile openForWriting(int descriptor, const AudioFileSettings& settings,
                                           const std::vector<int>& spills);

    SegmentedM4aFile(SegmentedM4aFile&&) noexcept;
    SegmentedM4aFile& operator=(SegmentedM4aFile&&) noexcept;
    ~SegmentedM4aFile();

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
        friend class SegmentedM4aFile;
        explicit Segment(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };
    // Segment index (0 first) is fed from output frame feedFrom (a multiple of
    // the AAC frame length) and keeps the packets of frames [keepFrom, keepTo);
    // the last segment keeps to the end. Throws MediaError.
    Segment segment(int index, std::int64_t feedFrom, std::int64_t keepFrom, std::int64_t keepTo);

    // Once every segment has finished: the index and trailer. Throws MediaError.
    void close();

    struct Impl;

private:
    explicit SegmentedM4aFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
