#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

struct DecodedAudio {
    std::string container;    // AVInputFormat name, e.g. "wav", "aiff", "mov,mp4,m4a,3gp,3g2,mj2"
    std::string codec;        // codec name, e.g. "pcm_s16le", "pcm_s24be", "aac"
    int sampleRate = 0;       // as decoded (equal to the stream header for all fixture formats)
    int channels = 0;         // as decoded
    int bitsPerSample = 0;    // codecpar bits_per_coded_sample or bits_per_raw_sample, 0 if unknown
    std::int64_t bitRate = 0; // codecpar->bit_rate
    int audioStreams = 0;
    int videoStreams = 0;
    std::string language;     // the stream's "language" tag, "" if it has none
    std::uint64_t channelMask = 0; // speaker positions as the container states them, 0 if it states none
    std::vector<std::vector<float>> samples; // [channel][frame], decoded to float planar

    double durationSeconds() const; // frames / sampleRate
    std::int64_t frames() const;
};

// Decodes the Nth audio stream fully. The container's edit list and the
// decoder's skip-samples remove AAC's priming samples, and the output is cut
// where the container says the track ends (the last packet's duration), so an
// M4A written from N frames decodes to exactly N rather than to whole AAC
// frames. Throws std::runtime_error if the file cannot be read or has no such stream.
DecodedAudio decodeAudioFile(const std::filesystem::path& path, int audioStreamIndex = 0);

// The strongest frequency (Hz) between 20 Hz and min(10 kHz, Nyquist), ignoring
// the first and last 10% of the samples where fades and codec edges live.
// Accurate to well under 1 Hz for a clean tone of 0.5 s or more; 0 for silence.
// Throws std::invalid_argument when fewer than 64 samples remain to analyse.
double dominantFrequency(const std::vector<float>& samples, int sampleRate);

// The amplitude of one frequency's component (a sine of amplitude A gives about
// A), ignoring the first and last 10% as dominantFrequency does.
double toneLevel(const std::vector<float>& samples, int sampleRate, double frequency);

// Root mean square; 0 for no samples. A sine of amplitude A gives A / sqrt(2).
double rms(const std::vector<float>& samples);

} // namespace fixture
