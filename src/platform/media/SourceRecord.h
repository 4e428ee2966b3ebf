#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace media {

// Which video and track an audio file was made from, as the file itself records
// it, so that a later run can tell its own earlier output from another video's
// file of the same name. The video is known by a fingerprint that survives a
// move, a copy or another mount point: its size and a hash of a few fixed
// slices of its bytes (never its path), read in well under a millisecond.
//
// The record travels to the writers as text in MediaIdentity::source, and
// every writer stores that text in its container's own convention: an M4A in
// a freeform "----" atom (mean "com.tovo.TovoExtract", name "source"), a WAV
// in a "tovo" chunk, an AIFF in an APPL chunk signed "tovo". A new format
// stores MediaIdentity::source the same way and teaches readOutputRecord
// (OutputRecord.h) to find it; nothing else changes.
struct SourceRecord {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    int track = 1; // the audio track, counted from 1

    bool operator==(const SourceRecord&) const = default;

    // "tovo-source/1 size=1234 hash=0123456789abcdef track=1": the one text form.
    std::string text() const;
    // The record a text holds, or nothing for any other text (another
    // version's, a damaged one).
    static std::optional<SourceRecord> parse(std::string_view text);
};

// The record of the video's audio track (counted from 1); nothing when the
// video can't be read. Reads at most fingerprintBytes of it.
std::optional<SourceRecord> fingerprintOf(const std::filesystem::path& video, int track);
inline constexpr std::size_t fingerprintBytes = 128 * 1024;

} // namespace media
