#pragma once

#include "AudioKind.h"
#include "AudioQuality.h"

#include <array>
#include <cstdint>
#include <string_view>

// One row per output kind: what it is written as and the rules that pick its
// rate, depth, bit rate and channels. describeOutput reads these rows and
// nothing else, so a new format is a new row here and in the media layer's
// container table.
struct OutputFormat {
    enum class Container { m4a, wav, aiff, flac, mp3, ogg };
    // copy: the track's own packets, as they are; what a description says, never a row.
    enum class Codec { aac, pcmInteger, copy, flac, mp3, opus };
    // How the source's channels become the file's.
    enum class Channels {
        all,                 // every channel kept (WAV, AIFF)
        monoOrStereo,        // mono stays mono, wider folds to stereo (M4A, MP3)
        upToEightElseStereo, // up to 8 kept, wider folds to stereo (Opus)
        upToEightElseRefuse, // up to 8 kept, wider refused (FLAC)
    };
    // What a track already in this codec is called by inspection, for Original's copy.
    enum class Copies { none, aacOrAlac, flac, mp3, opus };
    // How one video may be cut into segments, each on its own core.
    enum class Segments {
        // One reader: copies, and Opus whose coding mode may hang on what came
        // before. FLAC's frames stand alone, and its encoder encodes them side by
        // side behind the one reader (the file's threads reach it), which is
        // faster than segments: one decode instead of three where the decoder
        // may carry noise state, no spills to hash and copy at the end, and
        // not an encoder's 6 MiB for every segment.
        none,
        atOffset,    // PCM: each segment's samples where a sequential run puts them, the same bytes
        preRolled,   // AAC, Opus, MP3: each segment's encoder starts early to settle; its packets written in order
    };

    AudioKind kind;
    Container container;
    Codec codec;
    // 0: the settings' rate and depth (lossless); otherwise every file's rate.
    std::int64_t fixedRate;
    // Small, Standard, High, in bits per second; zeros for lossless.
    std::array<std::int64_t, 3> bitRates;
    std::int64_t speechBitRate;
    Channels channels;
    Copies copies;
    Segments segments;
    // The encoder's frames, in samples, that segments start on: AAC's own
    // 1024; 1 for PCM. FLAC's is the block its encoder is told to use (4096,
    // as the reference encoder's), the runs of which it encodes side by side.
    std::int64_t blockFrames;
    // preRolled: the output frames (a multiple of blockFrames) a segment's
    // encoder works through before its first kept packet, for its rate
    // control and analysis to settle as a long-running encoder's have; the
    // shortest that keeps every seam as clean as the rest of the file.
    std::int64_t encoderPreRoll;
    // preRolled: the least bit rate a file is encoded in segments at, and
    // then only in one coded stream (mono or stereo); 0: any. Below it, and in
    // a multistream encode whose streams share the rate, libopus picks SILK,
    // hybrid or CELT with hysteresis, so a segment's fresh encoder may settle
    // on another mode than one running from the start and keep it for minutes
    // (a level step at the seam).
    std::int64_t preRolledFrom;
    // The encoder's name in the quality captions ("AAC", "MP3", "Opus"); empty for lossless.
    std::string_view codecName;
    // dB a loudness target keeps true peaks below the ceiling before encoding,
    // so that the decoded file stays below it: Small, Standard, High (as
    // bitRates), then Speech; zeros for lossless, which keeps its peaks.
    // Measured on the decoded output of loud tones (from the first sample,
    // and cut off at the end), dense clicks, limited white, pink and 5.1 pink
    // noise and speech-like noise, at every target up to the loudest each
    // still reaches within 0.5 LU: the least headroom, on a grid of 0.5 dB,
    // that keeps every one of them 0.2 dB under the ceiling. The encoders
    // add the most on limited noise at their lowest rates (AAC at 96 kbps and
    // at 64 kbps mono, LAME at 64 kbps mono, libopus at 64 and 96 kbps), and
    // AAC at 96 kbps 3.6 dB on a loud tone cut off.
    std::array<double, 3> peakHeadroomDb;
    double speechPeakHeadroomDb;

    bool lossless() const { return fixedRate == 0; }
    // The bit rate for a preset (Original encodes as High).
    std::int64_t bitRate(AudioQuality quality) const;
    // The headroom for a preset, which goes with its bit rate.
    double peakHeadroom(AudioQuality quality) const;
};

const OutputFormat& outputFormat(AudioKind kind);
