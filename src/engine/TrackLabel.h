#pragma once

#include "platform/media/MediaAsset.h"

#include <cstdint>
#include <optional>
#include <string>

// The picker line for one audio track, e.g. "Track 2 · en · 6 ch · 44.1 kHz".
// number counts from 1. Without a stream description the track is taken as
// 2 channels at 44100 Hz, which channelsFor also reports.
std::string trackLabel(std::int64_t number, const std::optional<std::string>& language,
                       const std::optional<media::StreamDescription>& description);
std::int64_t channelsFor(const std::optional<media::StreamDescription>& description);
