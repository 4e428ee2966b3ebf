#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// What inspection learned about one audio track: its picker label and channel
// count, and what the container says of it for front ends that show more.
class AudioTrackInfo {
public:
    AudioTrackInfo(std::string label, std::int64_t channels) : label_(std::move(label)), channels_(channels) {}

    const std::string& label() const { return label_; }
    std::int64_t channels() const { return channels_; }

    // Each absent where the container doesn't say: FFmpeg's codec name ("aac",
    // "pcm_s24le"), the sample rate in Hz and the language code as the file
    // stores it ("eng", "fre", "und"; the label shows it as a tag, "en").
    std::optional<std::string> codec;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::string> language;

private:
    std::string label_;
    std::int64_t channels_;
};
