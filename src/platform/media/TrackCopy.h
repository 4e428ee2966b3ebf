#pragma once

#include "AudioFile.h"
#include "MediaAsset.h"
#include "MediaTags.h"

#include <filesystem>
#include <functional>
#include <stop_token>

namespace media {

// One track's packets copied, as they are, into a file of settings.container
// (the rest of settings is the track's own): AAC or ALAC into an M4A, FLAC into FLAC, MP3 into MP3, Opus into
// Ogg. The track keeps its own rate, channels and priming (an edit list, the
// MP3 Info frame's delay, Opus's pre-skip), and its audio stays the same bit
// for bit. Reads through the asset's own view of the file when no reader has
// had it yet. progress hears the seconds copied so far. Throws MediaError (a
// file cut short fails as truncated, as decoding it would).
void copyTrack(const MediaAsset& source, AssetTrack track, int descriptor, const AudioFileSettings& settings,
               const MediaIdentity& identity,
               const std::function<void(double seconds)>& progress, std::stop_token stop = {});

} // namespace media
