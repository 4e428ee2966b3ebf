#pragma once

#include "AudioFile.h"
#include "AudioFormat.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <memory>

namespace media {

// A WAV or AIFF file whose audio is written in segments, each by its own
// thread at its own frame offset: the bytes come out exactly as one
// sequential run would make them. Buffers are in the processing format, as
// for AudioFile. Integer PCM only.
class SegmentedAudioFile {
public:
    // Writes the header through descriptor, which stays open and the caller's. Throws MediaError.
    static SegmentedAudioFile openForWriting(int descriptor, const AudioFileSettings& settings);

    SegmentedAudioFile(SegmentedAudioFile&&) noexcept;
    SegmentedAudioFile& operator=(SegmentedAudioFile&&) noexcept;
    ~SegmentedAudioFile();

    const AudioFormat& processingFormat() const;

    // One thread's share: frames from firstFrame on, in order.
    class Segment {
    public:
        Segment(Segment&&) noexcept;
        Segment& operator=(Segment&&) noexcept;
        ~Segment();
        // Converts the buffer to the file's samples and writes it after what
        // this segment wrote before. Throws MediaError.
        void write(const PcmBuffer& buffer);
        // Writes out what the segment still holds. Throws MediaError.
        void finish();

        struct Impl;

    private:
        friend class SegmentedAudioFile;
        explicit Segment(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };
    // Throws MediaError.
    Segment segment(std::int64_t firstFrame);

    // Once every segment is done: the file holds exactly frames frames. Throws MediaError.
    void close(std::int64_t frames);

    struct Impl;

private:
    explicit SegmentedAudioFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
