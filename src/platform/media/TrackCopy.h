#pragma once

#include "MediaAsset.h"
#include "MediaTags.h"

#include <filesystem>
#include <functional>
#include <stop_token>

namespace media {

// One track's packets copied, as they are, into an M4A: AAC or ALAC keeps its
// own rate, channels, priming and edit list, and its audio stays the same bit
// for bit. Reads through the asset's own view of the file when no reader has
// had it yet. progress hears the seconds copied so far. Throws MediaError (a
// file cut short fails as truncated, as decoding it would).
void copyTrack(const MediaAsset& source, AssetTrack track, int descriptor, const MediaIdentity& identity,
               const std::function<void(double seconds)>& progress, std::stop_token stop = {});

} // namespace media
