#pragma once

#include "AudioJob.h"
#include "Convert.h"
#include "ConversionProgress.h"
#include "OutputDescription.h"
#include "NamingPolicy.h"
#include "platform/media/Loudness.h"
#include "platform/media/MediaAsset.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

// One extraction split across threads: each thread reads its own stretch of
// the track (its own demuxer, seeking there), converts it, and writes it where
// a sequential run would have put it: PCM at its frame offset (the same bytes),
// AAC, Opus and MP3 through its own encoder, which starts early enough to
// settle, into the one writer in order (no seam). The format table's row says
// which; FLAC isn't split (its frames are encoded side by side behind one reader). A level change runs in each segment from early
// enough that its limiter carries the sequential run's state at the segment's
// start, and on past its end for the look-ahead; for PCM the seams prove it
// did. Throws like convert; every failure stops all threads and leaves
// nothing behind.
struct SegmentedConversion {
    const AudioJob& job;
    // The job's video, open; segments between the first and the last read
    // through it by the track's shared index.
    const media::MediaAsset& asset;
    media::AssetTrack track;
    // Whether the track is plain PCM that the reader hands on as it is.
    bool plainPCM;
    const OutputDescription& output;
    const std::filesystem::path& destination;
    int threads;
    ConversionProgress& progress;
    const std::stop_token& stop;
    const std::function<void()>& beforeNaming;
    ConversionTrace* trace = nullptr;
    NamingPolicy naming = NamingPolicy::nextFreeName;
    std::optional<media::LevelAdjustment> level;

    // Where the audio was installed; nothing when the track isn't worth
    // splitting or can't be split exactly (too short, no timestamps to seek
    // by, or, for PCM, a decoder that doesn't settle after a seek), and then
    // the caller runs the sequential conversion instead.
    std::optional<std::filesystem::path> run();
};
