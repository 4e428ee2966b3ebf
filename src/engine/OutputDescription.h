#pragma once

#include "AudioSettings.h"

#include <cstdint>

// The concrete audio file one extraction makes: the one place that turns the
// user's settings and the chosen track into container, codec, rate, channels,
// depth and bit rate, and that owns the M4A rules. Nothing downstream works
// them out again.
struct OutputDescription {
    enum class Container { m4a, wav, aiff };
    enum class Codec { aac, pcmInteger };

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

// trackChannels is the chosen track's channel count as inspection found it.
// M4A: AAC at 44100 Hz with the quality's bit rate, mono kept mono and
// everything else folded to stereo. WAV and AIFF: integer PCM at the
// settings' rate and depth (passed on unchecked; the writer refuses what it
// can't make) with every channel of the source. A track that states no
// channels is written with one.
OutputDescription describeOutput(const AudioSettings& settings, std::int64_t trackChannels);

// The tool's presets: picking a quality also picks the rate and depth used for
// WAV and AIFF (Small 44100 Hz/16 bits, Standard 48000/16, High 48000/24).
void applyPreset(AudioSettings& settings, AudioQuality quality);
