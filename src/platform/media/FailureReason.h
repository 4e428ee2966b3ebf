#pragma once

#include <string_view>

namespace media {

// Why a step failed. The code is stable across versions, for scripts and the
// command line's JSON; the sentence is what a person reads.
enum class FailureReason {
    // Reading the video.
    fileMissing, readPermission, isFolder, notRegularFile, emptyFile, damaged, truncated, audioDamaged,
    readFailed,
    // Writing and placing the audio file.
    folderMissing, writePermission, readOnlyDisk, diskFull, fileTooLargeForDisk, nameTooLong, writeFailed,
    nameTaken, tooLongForAiff,
    // Between the two.
    unsupportedFile, noVideoTrack, noAudio, trackUnreadable, noSamples, decodingFailed, unsupportedFormat,
    conversionFailed, encodingFailed, noMemory, cancelled, other,
};

// "disk-full", "truncated", … Never changes once released.
std::string_view reasonCode(FailureReason reason);
// The plain-language sentence for the reason, exactly as the user sees it.
std::string_view reasonSentence(FailureReason reason);

} // namespace media
