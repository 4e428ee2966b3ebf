#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The AAC quality preset; it matters only for M4A output.
class AudioQuality {
public:
    enum Value { small, standard, high };

    constexpr AudioQuality(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The display text: "Small", "Standard", "High".
    std::string_view rawValue() const;
    // The bit rate handed to the AAC encoder, in bits per second.
    std::int64_t bitRate() const;

    static std::optional<AudioQuality> fromRawValue(std::string_view text);
    static const std::array<AudioQuality, 3> allCases;

private:
    Value value_;
};
