/*
 * Builds the binary tag blocks and text lines that carry a track's metadata in Vorbis-comment
 * form. vorbisComment gathers its NAME=value lines first and then serializes them, because the
 * block states their count ahead of them. flacPicture lays out a cover image as a FLAC picture
 * block, whose integers are big-endian where the comment block's are little-endian, so the two
 * put32 helpers must not be swapped. base64 and channelMaskLine return text, the latter in the
 * NAME=value form that vorbisComment takes through extra.
 */
#include "VorbisComment.h"

#include "PcmFileWriter.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace media::detail {

namespace {

void put32le(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put32be(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length counts bytes, not characters, and no terminator follows the text.
void putString(std::vector<std::uint8_t>& out, const std::string& text)
{
    put32le(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// textTags' keys as Vorbis comments name them.
std::string fieldName(const std::string& key)
{
    // Upper-casing alone would give ALBUM_ARTIST, underscore included.
    if (key == "album_artist")
        return "ALBUMARTIST";
    std::string name = key;
    // toupper is undefined for negative values, which the bytes of UTF-8 text can be where char is
    // signed.
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string chapterTime(double seconds)
{
    // Rounding to whole milliseconds before splitting lets the carry reach every field: 59.9996 s
    // becomes 60000 ms and prints 00:01:00.000. Negative times become 0.
    const long long ms = std::llround(std::max(0.0, seconds) * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

} // namespace

std::vector<std::uint8_t> vorbisComment(const MediaIdentity& identity, const std::vector<std::string>& extra)
{
    std::vector<std::string> lines;
    for (const TextTag& tag : textTags(identity))
        lines.push_back(fieldName(tag.key) + "=" + tag.value);
    if (!identity.language.empty())
        lines.push_back("LANGUAGE=" + identity.language);
    // Numbers start at 1 and are padded to three digits, from CHAPTER001 up to CHAPTER1000, the
    // last one written.
    for (std::size_t i = 0; i < identity.chapters.size() && i < 1000; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "CHAPTER%03zu", i + 1);
        lines.push_back(std::string(number) + "=" + chapterTime(identity.chapters[i].start));
        if (!identity.chapters[i].title.empty())
            lines.push_back(std::string(number) + "NAME=" + identity.chapters[i].title);
    }
    lines.insert(lines.end(), extra.begin(), extra.end());

    std::vector<std::uint8_t> out;
    putString(out, identity.encoder.empty() ? std::string("TovoExtract") : identity.encoder);
    put32le(out, static_cast<std::uint32_t>(lines.size()));
    for (const std::string& line : lines)
        putString(out, line);
    return out;
}

std::vector<std::uint8_t> flacPicture(const CoverArt& cover)
{
    std::vector<std::uint8_t> out;
    put32be(out, 3); // front cover
    const std::string mime = cover.format == CoverArt::Format::png ? "image/png" : "image/jpeg";
    put32be(out, static_cast<std::uint32_t>(mime.size()));
    out.insert(out.end(), mime.begin(), mime.end());
    put32be(out, 0); // no description
    // A negative size is written as 0; the cast alone would turn -1 into 4294967295.
    put32be(out, static_cast<std::uint32_t>(std::max(cover.width, 0)));
    put32be(out, static_cast<std::uint32_t>(std::max(cover.height, 0)));
    put32be(out, 24); // colour depth: not read by players, 24 is the usual claim
    put32be(out, 0);  // not indexed
    put32be(out, static_cast<std::uint32_t>(cover.bytes.size()));
    out.insert(out.end(), cover.bytes.begin(), cover.bytes.end());
    return out;
}

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Three bytes make four characters, and missing bytes count as 0 and show as padding: the
    // single byte 0x4D gives n = 0x4D0000, indexes 19 and 16, and so "TQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)
                              | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[n & 63] : '=');
    }
    return out;
}

// An empty result means there is no line to add. Callers must test for it, since vorbisComment
// would write an empty extra as an entry of length 0. A mask of 0x3F ends the line as 0x003F.
std::string channelMaskLine(const ChannelLayout& layout, std::uint64_t codecDefaultMask)
{
    const std::uint64_t mask = layout.mask();
    // Only the 18 positions a WAV mask names can be stated.
    if (mask == 0 || mask == codecDefaultMask || (mask & ~std::uint64_t(0x3FFFF)))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%04llX",
                  static_cast<unsigned long long>(mask));
    return text;
}

} // namespace media::detail
