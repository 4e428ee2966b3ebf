#pragma once

#include "AudioFormat.h"
#include "ChannelLayout.h"
#include "Loudness.h"
#include "MediaTags.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace media {

// What the file holds: its container and the audio's format.
struct AudioFileSettings {
    enum class Container { wav, aiff, m4a, flac, mp3, ogg };
    enum class Format { linearPCM, mpeg4AAC, flac, mp3, opus };
    Container container = Container::wav;
    Format format = Format::linearPCM;
    double sampleRate = 44100;
    int channels = 2;
    std::int64_t bitRate = 160000; // AAC, MP3 and Opus only
    int bitDepth = 16;             // PCM and FLAC only
    int blockFrames = 0;           // FLAC only: samples per frame (0: the encoder's choice)
    // Threads the encoding may take, for a format whose frames encode
    // independently (FLAC of a fixed block): the same bytes, sooner.
    int threads = 1;
    bool isFloat = false;
    bool isBigEndian = false;
    bool isNonInterleaved = false;
    // Where the channels belong; left empty, the standard layout of the count.
    ChannelLayout layout{};
    // How many frames the file will hold, when known (0: unknown), so that a
    // container that can't hold them refuses before anything is written.
    std::int64_t expectedFrames = 0;
    // The movie's tags, chapters, cover and language, and our software tag:
    // each container keeps what it can hold.
    MediaIdentity identity{};
    // A change of level on the way in; none keeps the samples as given.
    std::optional<LevelAdjustment> level;
};

// An audio file being written. Buffers are given in the processing format
// (32-bit float interleaved at the file's rate and layout) and encoded to the
// file's own format: AAC in M4A, integer PCM in WAV (RF64 past 4 GiB) and
// AIFF (refused past its 4 GiB limit), FLAC, MP3, or Opus in Ogg. The file is complete once close() returns.
// Without close(), the destructor abandons the file (its bytes stay in it for
// the caller to discard). Encoding and writing run on a thread of the
// file's own, a few buffers behind write(), so a failure to write shows in a
// later write() or at the latest in close(). Used from one thread at a time.
class AudioFile {
public:
    // Writes through descriptor, which stays open and the caller's. Throws MediaError.
    static AudioFile openForWriting(int descriptor, const AudioFileSettings& settings);

    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    ~AudioFile();

    const AudioFormat& processingFormat() const;
    // Throws MediaError when the buffer's format isn't the processing format or writing has failed.
    // The buffer may be reused as soon as this returns.
    void write(const PcmBuffer& buffer);
    // Frames written so far.
    std::int64_t framePosition() const;
    // Flushes the encoder and writes the trailer. Throws MediaError.
    void close();

    // Test seam: the 4 GiB size limit of WAV and AIFF lowered (0 restores it),
    // so that RF64 and AIFF's refusal can be reached without writing gigabytes.
    static void setSizeLimitForTesting(std::uint64_t bytes);

    struct Impl;

private:
    explicit AudioFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
