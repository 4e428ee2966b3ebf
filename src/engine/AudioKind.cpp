#include "AudioKind.h"

#include <cctype>

const std::array<AudioKind, 6> AudioKind::allCases{AudioKind::m4a,  AudioKind::wav, AudioKind::aiff,
                                             AudioKind::flac, AudioKind::mp3, AudioKind::opus};

std::string_view AudioKind::rawValue() const
{
    switch (value_) {
    case m4a: return "M4A";
    case wav: return "WAV";
    case aiff: return "AIFF";
    case flac: return "FLAC";
    case mp3: return "MP3";
    case opus: return "Opus";
    }
    return "M4A";
}

std::string AudioKind::ext() const
{
    std::string text(rawValue());
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<AudioKind> AudioKind::fromRawValue(std::string_view text)
{
    for (AudioKind kind : allCases)
        if (kind.rawValue() == text)
            return kind;
    return std::nullopt;
}
