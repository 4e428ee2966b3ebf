#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Just enough of the MPEG-4 / QuickTime box structure to damage a fixture on
// purpose: where each box lies, big-endian fields, and a few rewrites.
namespace mp4 {

using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const Bytes& bytes);

struct Box {
    std::string type;
    std::size_t offset = 0;     // of the header
    std::size_t headerSize = 8; // 16 with a 64-bit size
    std::uint64_t size = 0;     // of the whole box
    std::vector<Box> children;  // for the containers on the way to the sample tables

    std::size_t payload() const { return offset + headerSize; }
    std::size_t end() const { return offset + static_cast<std::size_t>(size); }
};

// The top-level boxes and, inside moov and moof, the boxes down to each sample table.
std::vector<Box> parse(const Bytes& bytes);

// The boxes along a path such as "moov/trak/mdia/minf/stbl/stsz"; at "trak" the
// sound track is taken. Throws std::runtime_error when a box is missing.
std::vector<Box> audioPath(const Bytes& bytes, std::string_view path);
// The last box of audioPath.
Box audioBox(const Bytes& bytes, std::string_view path);
Box topBox(const Bytes& bytes, std::string_view type);

std::uint32_t get32(const Bytes& bytes, std::size_t at);
void put32(Bytes& bytes, std::size_t at, std::uint32_t value);
void put64(Bytes& bytes, std::size_t at, std::uint64_t value);

// A box of the given four-character type around payload, with a 32-bit size.
Bytes makeBox(std::string_view type, const Bytes& payload);
// Puts box (a whole box, header included) in place of the last box of chain,
// a path from the top as audioPath gives it, and resizes the boxes around it.
// The index must be behind the media data.
void replaceBox(Bytes& bytes, const std::vector<Box>& chain, const Bytes& box);
// The same for the box at path in the sound track.
void replaceAudioBox(Bytes& bytes, std::string_view path, const Bytes& box);
// Appends a free box of size bytes at the end of the file, as some writers
// reserve room for a later, larger index.
void appendFree(Bytes& bytes, std::size_t size);

// Replaces moov by an old QuickTime compressed movie header: a moov holding
// only cmov, whose cmvd keeps the inflated size and the deflated moov. The
// index must be behind the media data.
void compressMovieHeader(Bytes& bytes);

// Moves moov in front of the media data, as a streaming-friendly file has it,
// shifting every chunk offset to match.
void moveIndexToFront(Bytes& bytes);
// Replaces the sound track's 32-bit chunk offsets (stco) by 64-bit ones (co64)
// with the same values. The index must be behind the media data.
void useLargeChunkOffsets(Bytes& bytes);
// Gives the sound track a second sample description, a copy of its first, and
// lets its last chunk run use it. The index must be behind the media data.
void addSampleDescription(Bytes& bytes);

} // namespace mp4
