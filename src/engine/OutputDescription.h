#pragma once

#include "AudioSettings.h"
#include "OutputFormat.h"

#include <cstdint>
#include <optional>

// The concrete audio file one extraction makes: the one place that turns the
// user's settings and the chosen track into container, codec, rate, channels,
// depth and bit rate, by the kind's OutputFormat row. Nothing downstream
// works them out again.
struct OutputDescription {
    using Container = OutputFormat::Container;
    using Codec = OutputFormat::Codec;

    Container container = Container::m4a;
    Codec codec = Codec::aac;
    std::int64_t sampleRate = 44100;
    int channels = 2;
    // Integer PCM and FLAC only; 0 for the lossy codecs.
    int bitDepth = 0;
    bool bigEndian = false;
    // The lossy codecs only, bits per second; 0 for PCM and FLAC.
    std::int64_t bitRate = 0;
    // How the segmented run may write this file, the frames its segments
    // start on and, for pre-rolled segments, how early each one's encoder starts.
    OutputFormat::Segments segments = OutputFormat::Segments::preRolled;
    std::int64_t blockFrames = 1024;
    std::int64_t encoderPreRoll = 1000 * 1024;
    // The integrated loudness to reach (LUFS) and the true-peak ceiling to hold
    // before encoding (dBTP): the user's ceiling less the headroom the codec
    // needs for its decoded output to stay below it. Absent: the level is left.
    struct Loudness {
        double target = -16.0;
        double ceiling = -1.0;
    };
    std::optional<Loudness> loudness;
};

// What the rules need of the chosen track.
struct SourceTrack {
    enum class Coding { other, pcm, aac, alac, flac, mp3, opus };
    std::int64_t channels = 2; // as inspection found it
    double sampleRate = 0;     // 0: not stated
    int bits = 0;              // 0: none (lossy) or not stated
    Coding coding = Coding::other;
};

// M4A: AAC at 44100 Hz with the quality's bit rate, mono kept mono and
// everything else folded to stereo; MP3 likewise at its own bit rates; Opus
// at 48000 Hz with up to 8 channels kept and wider folded to stereo. WAV,
// AIFF and FLAC: integer PCM at the settings' rate and depth (passed on
// unchecked; the writer refuses what it can't make, FLAC more than 8
// channels among it) with every channel of the source. A track that states
// no channels is written with one. Original: a track already in the format's
// codec (AAC or ALAC for M4A) is copied as it is, any other is encoded as
// High; the lossless formats keep the source's rate, with 24 bits for
// sources deeper than 16, else 16. Speech is one channel: 16 kHz/16 bits
// lossless, the row's speech bit rate lossy.
// With a loudness target nothing is copied, since a copy can't change level:
// a lossy format is encoded as High, the lossless ones keep Original's rate
// and depth.
OutputDescription describeOutput(const AudioSettings& settings, const SourceTrack& track);
inline OutputDescription describeOutput(const AudioSettings& settings, std::int64_t trackChannels)
{
    return describeOutput(settings, SourceTrack{trackChannels});
}

// The tool's presets: picking a quality also picks the rate and depth used for
// the lossless formats (Small 44100 Hz/16 bits, Standard 48000/16, High
// 48000/24, Speech 16000/16).
void applyPreset(AudioSettings& settings, AudioQuality quality);
