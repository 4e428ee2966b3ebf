#pragma once

#include "WriteBehind.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTags.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace media::detail {

enum class PcmContainer { wav, aiff };

struct PcmFileFormat {
    PcmContainer container = PcmContainer::wav;
    int sampleRate = 44100;        // whole hertz, > 0
    int channels = 2;              // AIFF up to 32767; WAV up to 65535 in a frame of at most 65535 bytes
    int bits = 16;                 // integer PCM: 8, 16, 24 or 32
    std::uint64_t channelMask = 0; // speaker positions as WAVE_FORMAT_EXTENSIBLE's dwChannelMask (FFmpeg's AV_CH_*
                                   // low 18 bits), one bit per channel; 0 = positions unknown
};

// Keys: title, artist, album, album_artist, composer, date, comment, genre,
// copyright, encoder, and source (the source record's text, in a chunk of its
// own). A container keeps only those it has a field for.
struct TextTag {
    std::string key;
    std::string value;
};

// The identity's tags by the keys below; empty ones left out.
std::vector<TextTag> textTags(const MediaIdentity& identity);

// The sentence for audio that an AIFF file can't hold.
MediaError aiffTooLongError();

// A WAV or AIFF file of integer PCM written straight to a descriptor. Segments
// of one file may be written from several threads at their frame offsets; the
// bytes come out the same as one sequential run. A WAV turns into RF64 when it
// outgrows 4 GiB; an AIFF is refused before it would. After a failure every
// call throws that first failure again.
class PcmFileWriter {
public:
    // Writes the header at offset 0 of fd, a file opened for writing without
    // O_APPEND; fd is neither owned nor closed. Throws MediaError.
    PcmFileWriter(int fd, const PcmFileFormat& format, const std::vector<TextTag>& tags = {});
    ~PcmFileWriter();
    PcmFileWriter(const PcmFileWriter&) = delete;
    PcmFileWriter& operator=(const PcmFileWriter&) = delete;

    // Samples are interleaved native-endian, as libswresample gives them:
    // uint8 for 8 bits (AV_SAMPLE_FMT_U8), int16 for 16 (S16), int32 for 24
    // and 32 bits (S32; at 24 the top 24 bits are kept).

    // Sequential, buffered, from one thread. Throws MediaError.
    void append(const void* samples, std::int64_t frames);
    // At a frame offset, unbuffered; safe from several threads at once for
    // disjoint ranges. Throws MediaError.
    void writeAt(std::int64_t frame, const void* samples, std::int64_t frames);
    // Once every write has returned: the file holds exactly `frames` frames
    // (what lies past them is cut off) and the header says so. Throws MediaError.
    void finish(std::int64_t frames);

    // The bytes of the complete file, and whether its container can hold it
    // (a WAV always can, as RF64). fileSize throws MediaError for a format the
    // container can't state, for which fits is false.
    static std::uint64_t fileSize(const PcmFileFormat& format, std::int64_t frames,
                                  const std::vector<TextTag>& tags = {});
    static bool fits(const PcmFileFormat& format, std::int64_t frames, const std::vector<TextTag>& tags = {});

    // Lowers the RIFF/FORM size limit (0xFFFFFFFF bytes) so tests reach it
    // without writing gigabytes; 0 restores it. Affects writers made afterwards.
    static void setSizeLimitForTesting(std::uint64_t bytes);

private:
    void flushAppended();
    void writeFully(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset);
    void refuseBeyondLimit(std::int64_t endFrame);
    void checkUsable() const;
    [[noreturn]] void fail(const MediaError& error);

    int fd_;
    PcmFileFormat format_;
    std::vector<TextTag> tags_;
    std::uint64_t sizeLimit_;
    std::size_t frameBytes_ = 0;
    std::uint64_t dataOffset_ = 0; // the header's length

    std::unique_ptr<std::uint8_t[]> appendBuffer_; // made on the first append that needs it
    std::size_t appendCapacity_ = 0;
    std::size_t appendUsed_ = 0;
    std::int64_t appendedFrames_ = 0; // including those still in the buffer
    // Appending is sequential, so its write-back can follow it.
    WriteBehind writeBehind_;

    std::atomic<bool> finished_{false};
    std::atomic<bool> failed_{false};
    mutable std::mutex failureMutex_;
    std::optional<MediaError> failure_;
};

} // namespace media::detail
