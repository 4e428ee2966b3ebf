#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The output file kind: M4A (AAC), WAV, AIFF, FLAC, MP3 or Opus (in Ogg).
// Cases are spelled AudioKind::m4a etc.; what each makes is its row in OutputFormat.
class AudioKind {
public:
    enum Value { m4a, wav, aiff, flac, mp3, opus };

    constexpr AudioKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The display text: "M4A", "WAV", "AIFF", "FLAC", "MP3", "Opus".
    std::string_view rawValue() const;
    // The file name extension, the lower-case form of rawValue: "m4a", "wav", "aiff", "flac", "mp3", "opus".
    std::string ext() const;

    // Exact, case-sensitive match of a rawValue.
    static std::optional<AudioKind> fromRawValue(std::string_view text);
    static const std::array<AudioKind, 6> allCases;

private:
    Value value_;
};
