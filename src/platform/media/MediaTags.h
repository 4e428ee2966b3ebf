#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media {

// What a movie says about itself that an audio file can carry on.
struct MediaTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string composer;
    std::string date;
    std::string comment;
    std::string genre;
    std::string copyright;
    // When the movie was made, as ISO 8601 text ("2021-06-05T14:03:00.000000Z"); empty when unknown.
    std::string creationTime;

    bool empty() const
    {
        return title.empty() && artist.empty() && album.empty() && albumArtist.empty() && composer.empty()
            && date.empty() && comment.empty() && genre.empty() && copyright.empty() && creationTime.empty();
    }
    bool operator==(const MediaTags&) const = default;
};

struct Chapter {
    double start = 0; // seconds
    double end = 0;
    std::string title;
    bool operator==(const Chapter&) const = default;
};

// A cover picture as its file's bytes.
struct CoverArt {
    enum class Format { jpeg, png };
    Format format = Format::jpeg;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// Everything of a movie's identity an extraction carries over.
struct MediaIdentity {
    MediaTags tags;
    std::vector<Chapter> chapters;
    std::optional<CoverArt> cover;
    // The chosen track's language, as ISO 639-2 ("fre"); empty when untagged or "und".
    std::string language;
    // What names the tool in the file's own software tag.
    std::string encoder;
    // The source record (SourceRecord::text()): which video and track this
    // audio is, stored by every writer in its container's own way. Empty: none.
    std::string source;
};

} // namespace media
