#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The output file kind: M4A (AAC), WAV or AIFF. Cases are spelled AudioKind::m4a etc.
class AudioKind {
public:
    enum Value { m4a, wav, aiff };

    constexpr AudioKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The display text: "M4A", "WAV", "AIFF".
    std::string_view rawValue() const;
    // The file name extension, the lower-case form of rawValue: "m4a", "wav", "aiff".
    std::string ext() const;

    // Exact, case-sensitive match of a rawValue.
    static std::optional<AudioKind> fromRawValue(std::string_view text);
    static const std::array<AudioKind, 3> allCases;

private:
    Value value_;
};
