#pragma once

#include "MediaAsset.h"

#include <optional>

namespace media {

// The sample layouts that the media layer can hand around natively. Anything
// else (24-bit packed, big-endian, 8-bit) is "other".
enum class CommonFormat { other, pcmFloat32, pcmFloat64, pcmInt16, pcmInt32 };

// A linear PCM layout: sample type, rate, channel count, interleaving.
class AudioFormat {
public:
    // Absent when the description is not linear PCM or is not usable
    // (a rate outside usableSampleRate, no channels, a sample width we can't represent).
    static std::optional<AudioFormat> fromStreamDescription(const StreamDescription& description);
    // From 1 kHz to 768 kHz. A damaged header can state any rate, and every
    // frame at 1 Hz becomes 44100 once converted: outside these bounds a small
    // file would turn into gigabytes of audio.
    static bool usableSampleRate(double rate);
    static AudioFormat float32Interleaved(double sampleRate, int channels);
    static AudioFormat float32Interleaved(double sampleRate, const ChannelLayout& layout);

    const StreamDescription& streamDescription() const { return description_; }
    CommonFormat commonFormat() const;
    double sampleRate() const { return description_.sampleRate; }
    int channels() const { return static_cast<int>(description_.channelsPerFrame); }
    ChannelLayout layout() const { return description_.layout(); }
    bool isInterleaved() const { return !description_.isNonInterleaved; }
    // Bytes of one frame (all channels) in an interleaved buffer, of one channel's sample otherwise.
    int bytesPerFrame() const;

    bool operator==(const AudioFormat& other) const;

private:
    explicit AudioFormat(const StreamDescription& description) : description_(description) {}
    StreamDescription description_;
};

} // namespace media
