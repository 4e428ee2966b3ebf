#pragma once

#include <cstdint>
#include <string>
#include <utility>

// What inspection learned about one audio track: its picker label and channel count.
class AudioTrackInfo {
public:
    AudioTrackInfo(std::string label, std::int64_t channels) : label_(std::move(label)), channels_(channels) {}

    const std::string& label() const { return label_; }
    std::int64_t channels() const { return channels_; }

private:
    std::string label_;
    std::int64_t channels_;
};
