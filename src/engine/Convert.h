#pragma once

#include "AudioJob.h"
#include "AudioSettings.h"
#include "LoudnessPass.h"
#include "NamingPolicy.h"
#include "OutputDescription.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/PcmBuffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

// What one conversion did on its way: the PCM path's choices, for tests, and
// what loudness normalisation measured and did, for the result.
struct ConversionTrace {
    int convertersMade = 0;
    int flushes = 0;
    bool usedAssetWriter = false;
    // Segments converted side by side (1: the sequential run), and the output
    // frames where each one after the first began.
    int segments = 1;
    std::vector<std::int64_t> boundaries;
    // The output frame from which a read from the track's start made the
    // frames again, where two segments disagreed at their seam; -1 when none did.
    std::int64_t redoneFrom = -1;
    std::optional<LoudnessReport> loudness;
};

// Extracts the job's selected audio track into one audio file of the settings'
// kind, written without a name in destination's folder and named destination
// once complete, where the name is taken as naming says (see installOutput). Returns where it was
// installed. Throws ToolError, media::MediaError, or CancellationError when
// stop was requested; on every failure nothing is left behind. beforeNaming,
// if set, runs once the audio is complete and before it takes a name; it may
// wait, and throw. With threads above 1 a long enough track is converted in
// segments side by side (SegmentedConversion), as exactly as sequentially;
// FLAC's frames are encoded side by side instead, behind one reader.
// With a loudness target the track is read twice: measured first, then
// converted with one gain; both passes use the threads given.
std::filesystem::path convert(const AudioJob& job, const AudioSettings& settings,
                              const std::filesystem::path& destination, const std::function<void(double)>& progress,
                              std::stop_token stop = {}, ConversionTrace* trace = nullptr,
                              const std::function<void()>& beforeNaming = {}, int threads = 1,
                              NamingPolicy naming = NamingPolicy::nextFreeName);

// What of the movie an audio file made from this track carries on: its tags,
// chapters, cover and the track's language, our own software tag, and the
// source record of the job's video and track (see sourceRecordOf).
media::MediaIdentity identityOf(const media::MediaAsset& asset, media::AssetTrack track, const AudioJob& job);

// The text of the source record an audio file of this job's video and track
// carries (media::SourceRecord); empty when the video can't be read. The one
// place every writer's record and every re-run's comparison come from.
std::string sourceRecordOf(const AudioJob& job);

// The media layer's file settings for a description: container, codec, rate,
// channels, depth and bit rate (layout, identity and length are the caller's).
media::AudioFileSettings fileSettings(const OutputDescription& out);

// Frames a converter may produce from n input frames: n × out / in rounded up,
// plus room for what the resampler held back. Absent past what a buffer can hold.
std::optional<std::uint32_t> conversionCapacity(std::int64_t frames, double inputRate, double outputRate);

// The buffer in holder when it has this format and at least this capacity,
// else a new one there; null when the memory can't be had.
media::PcmBuffer* reuseBuffer(std::optional<media::PcmBuffer>& holder, const media::AudioFormat& format,
                              std::uint32_t capacity);
