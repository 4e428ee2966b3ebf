#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The quality preset. Small, Standard and High pick an AAC bit rate (and the
// tool's rate and depth for WAV and AIFF); Original keeps the source's sound:
// AAC or ALAC copied as it is into an M4A, other audio at High's bit rate, and
// for WAV and AIFF the source's own rate.
class AudioQuality {
public:
    enum Value { small, standard, high, original };

    constexpr AudioQuality(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The display text: "Small", "Standard", "High", "Original".
    std::string_view rawValue() const;
    // The bit rate handed to the AAC encoder, in bits per second.
    std::int64_t bitRate() const;

    static std::optional<AudioQuality> fromRawValue(std::string_view text);
    static const std::array<AudioQuality, 4> allCases;

private:
    Value value_;
};
