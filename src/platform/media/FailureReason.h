#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace media {

// Why a step failed. The code is stable across versions, for scripts and the
// command line's JSON; the sentence is what a person reads.
enum class FailureReason {
    // Reading the video.
    fileMissing, readPermission, isFolder, notRegularFile, emptyFile, damaged, truncated, audioDamaged,
    readFailed, sourceVanished,
    // Writing and placing the audio file.
    folderMissing, writePermission, readOnlyDisk, diskFull, fileTooLargeForDisk, nameTooLong, writeFailed,
    nameTaken, outputExists, tooLongForAiff, outsideRoot, tooManyChannelsForFlac,
    // Between the two.
    unsupportedFile, noVideoTrack, noAudio, noSuchTrack, trackUnreadable, noSamples, decodingFailed, unsupportedFormat,
    conversionFailed, encodingFailed, noMemory, tooManyOpenFiles, cancelled, other,
};

// "disk-full", "truncated", … Never changes once released.
std::string_view reasonCode(FailureReason reason);
// The plain-language sentence for the reason, exactly as the user sees it.
std::string_view reasonSentence(FailureReason reason);
// Whether the failure came from the machine rather than the video (a full
// disk, a permission, an I/O error, memory, a disk that went away), so that
// the same work may well succeed when tried again.
bool reasonRetryable(FailureReason reason);
// noSuchTrack's sentence with the counts, e.g. "This video has 2 audio tracks,
// so there is no track 99."; track counts from 1.
std::string missingTrackSentence(std::int64_t tracks, std::int64_t track);

} // namespace media
