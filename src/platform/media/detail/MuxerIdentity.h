#pragma once

#include "FFmpegOwners.h"
#include "platform/media/MediaTags.h"

#include <string>
#include <vector>

namespace media::detail {

// What FFmpeg's own muxers (MPEG-4, MP3) are told of a movie's identity.

// Sets key unless value is empty. Throws MediaError.
void setTag(AVDictionary** dict, const char* key, const std::string& value);
// The chapters as the muxer's context holds them; it frees them with itself. Throws MediaError.
void addChapters(AVFormatContext& ctx, const std::vector<Chapter>& chapters);
// The cover as an attached-picture stream, its packet to follow the header; null without one. Throws MediaError.
AVStream* addCoverStream(AVFormatContext& ctx, const MediaIdentity& identity);
// The cover's one packet for the stream addCoverStream made. Throws MediaError.
PacketPtr coverPacket(const CoverArt& cover, const AVStream& stream);

} // namespace media::detail
