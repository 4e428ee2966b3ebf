#pragma once

#include "AudioSettings.h"

#include <cstdint>

// The concrete audio file one extraction makes: the one place that turns the
// user's settings and the chosen track into container, codec, rate, channels,
// depth and bit rate, and that owns the M4A rules. Nothing downstream works
// them out again.
struct OutputDescription {
    enum class Container { m4a, wav, aiff };
    // copy: the track's own packets, as they are (AAC or ALAC into an M4A).
    enum class Codec { aac, pcmInteger, copy };

    Container container = Container::m4a;
    Codec codec = Codec::aac;
    std::int64_t sampleRate = 44100;
    int channels = 2;
    // Integer PCM only; 0 for AAC.
    int bitDepth = 0;
    bool bigEndian = false;
    // AAC only, bits per second; 0 for PCM.
    std::int64_t bitRate = 0;
};

// What the rules need of the chosen track.
struct SourceTrack {
    enum class Coding { other, pcm, aac, alac };
    std::int64_t channels = 2; // as inspection found it
    double sampleRate = 0;     // 0: not stated
    int bits = 0;              // 0: none (lossy) or not stated
    Coding coding = Coding::other;
};

// M4A: AAC at 44100 Hz with the quality's bit rate, mono kept mono and
// everything else folded to stereo. WAV and AIFF: integer PCM at the
// settings' rate and depth (passed on unchecked; the writer refuses what it
// can't make) with every channel of the source. A track that states no
// channels is written with one. Original: an AAC or ALAC track is copied as
// it is into an M4A, any other is encoded as High; WAV and AIFF keep the
// source's rate, with 24 bits for sources deeper than 16, else 16.
OutputDescription describeOutput(const AudioSettings& settings, const SourceTrack& track);
inline OutputDescription describeOutput(const AudioSettings& settings, std::int64_t trackChannels)
{
    return describeOutput(settings, SourceTrack{trackChannels});
}

// The tool's presets: picking a quality also picks the rate and depth used for
// WAV and AIFF (Small 44100 Hz/16 bits, Standard 48000/16, High 48000/24).
void applyPreset(AudioSettings& settings, AudioQuality quality);
