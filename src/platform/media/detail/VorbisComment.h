#pragma once

#include "platform/media/ChannelLayout.h"
#include "platform/media/MediaTags.h"

#include <cstdint>
#include <string>
#include <vector>

namespace media::detail {

// The identity blocks FLAC and Ogg Opus share, written by us because FFmpeg's
// muxers name the library as the vendor, and its Ogg muxer refuses a cover
// and its FLAC muxer drops the chapters.

// A Vorbis comment (without framing bit): our name as the vendor, the tags
// in their usual upper-case names, the track's language, the chapters as
// CHAPTERnnn / CHAPTERnnnNAME, and any extra "KEY=value" lines given.
std::vector<std::uint8_t> vorbisComment(const MediaIdentity& identity, const std::vector<std::string>& extra = {});

// The body of a FLAC PICTURE block (type 3, front cover), as FLAC stores it
// and as Ogg carries it in METADATA_BLOCK_PICTURE.
std::vector<std::uint8_t> flacPicture(const CoverArt& cover);

// Standard base64, for METADATA_BLOCK_PICTURE.
std::string base64(const std::vector<std::uint8_t>& bytes);

// The WAVEFORMATEXTENSIBLE_CHANNEL_MASK line for a layout the codec's own
// channel order for its count doesn't name; empty when it does or can't be stated.
std::string channelMaskLine(const ChannelLayout& layout, std::uint64_t codecDefaultMask);

} // namespace media::detail
