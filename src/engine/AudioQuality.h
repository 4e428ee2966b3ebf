#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The quality preset. Small, Standard and High pick a bit rate (AAC's here,
// the other lossy formats' in their OutputFormat row) and the tool's rate and
// depth for the lossless formats; Original keeps the source's sound: a track
// already in the format's codec copied as it is, other audio at High, and
// for the lossless formats the source's own rate. Speech is one channel for
// speech-to-text tools: 16 kHz/16 bits lossless, a low bit rate lossy.
class AudioQuality {
public:
    enum Value { small, standard, high, original, speech };

    constexpr AudioQuality(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The display text: "Small", "Standard", "High", "Original", "Speech".
    std::string_view rawValue() const;
    // The bit rate handed to the AAC encoder, in bits per second.
    std::int64_t bitRate() const;

    static std::optional<AudioQuality> fromRawValue(std::string_view text);
    static const std::array<AudioQuality, 5> allCases;

private:
    Value value_;
};
