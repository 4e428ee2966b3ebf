#pragma once

#include "ConversionProgress.h"
#include "LoudnessReport.h"
#include "OutputDescription.h"
#include "platform/media/Loudness.h"
#include "platform/media/MediaAsset.h"

#include <functional>
#include <optional>
#include <stop_token>


// The first of two passes: reads the whole track and measures it as stored and
// as the output will hold it, on as many threads beside the reading as threads
// (the figures are the same for any number). Progress goes to progress as the
// reading goes. Given a level, it measures instead what the output comes to
// after that gain and limiter, as report.measured.
// Throws ToolError, media::MediaError or CancellationError.
LoudnessReport measureLoudness(const media::MediaAsset& asset, media::AssetTrack track, bool plainPCM,
                               const OutputDescription& output, ConversionProgress& progress,
                               const std::stop_token& stop, int threads,
                               const std::optional<media::LevelAdjustment>& level = std::nullopt);

// The one gain that brings the measured loudness to the target, and whether
// the limiter must hold peaks that gain lifts over the ceiling; none for a track
// too quiet to measure. Fills in report's gain and limited.
std::optional<media::LevelAdjustment> levelFor(LoudnessReport& report, const OutputDescription::Loudness& target);

// Where the limiter acts it takes loudness away with the peaks, the more the
// denser they are, and one gain lands under the target. So what the limited
// output comes to is measured (measureLimited: a pass of its own through the
// track) and the gain raised by its shortfall, at most twice; the limiter still
// holds the peaks at the ceiling. Updates report's gain.
void makeUpForLimiting(media::LevelAdjustment& level, LoudnessReport& report,
                       const OutputDescription::Loudness& target,
                       const std::function<media::LoudnessFigures(const media::LevelAdjustment&)>& measureLimited);

// The share of a file's progress that the measuring pass takes: reading
// and measuring cost about this much of what converting and writing do.
double measuringShare(const OutputDescription& output);
