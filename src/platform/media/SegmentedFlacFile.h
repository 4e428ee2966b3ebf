#pragma once

#include "AudioFile.h"
#include "AudioFormat.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// A FLAC file encoded in segments, each by its own thread and encoder, that
// comes out byte for byte as one encoder makes it: FLAC frames stand alone,
// so a segment that starts on a block boundary makes the very frames one
// encoder would, but for the frame numbers in their headers, which are
// rewritten (with the headers' CRCs). STREAMINFO's frame sizes, length and
// MD5 are those of the whole. The first segment writes straight to the file;
// every later one keeps its frames and its samples (as the MD5 takes them) in
// an unnamed spill file until close().
class SegmentedFlacFile {
public:
    // The file goes through descriptor; spills holds one descriptor per
    // segment after the first (files no one else uses). All stay open and the
    // caller's. settings.blockFrames must be set. Throws MediaError.
    static SegmentedFlacFile openForWriting(int descriptor, const AudioFileSettings& settings,
                                            const std::vector<int>& spills);

    SegmentedFlacFile(SegmentedFlacFile&&) noexcept;
    SegmentedFlacFile& operator=(SegmentedFlacFile&&) noexcept;
    ~SegmentedFlacFile();

    const AudioFormat& processingFormat() const;

    class Segment {
    public:
        Segment(Segment&&) noexcept;
        Segment& operator=(Segment&&) noexcept;
        ~Segment();
        // Audio from the segment's first frame on, in order. Throws MediaError.
        void write(const PcmBuffer& buffer);
        // Encodes what is left (only the last segment may end inside a block). Throws MediaError.
        void finish();

        struct Impl;

    private:
        friend class SegmentedFlacFile;
        explicit Segment(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };
    // Segment index (0 first) from output frame firstFrame, a multiple of the
    // block. Making a segment again starts it over and drops every later one,
    // for a run that makes the rest of the file anew. Throws MediaError.
    Segment segment(int index, std::int64_t firstFrame);

    // Once every segment has finished: the file holds frames frames, the
    // segments' frames in order. Throws MediaError.
    void close(std::int64_t frames);

    struct Impl;

private:
    explicit SegmentedFlacFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
