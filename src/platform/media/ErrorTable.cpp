#include "ErrorTable.h"

extern "C" {
#include <libavutil/error.h>
}

#include <array>
#include <cerrno>
#include <string>

namespace media {

namespace {

enum class Cause { video, environment };

struct ReasonText {
    FailureReason reason;
    std::string_view code;
    std::string_view sentence;
    // environment: worth retrying (exit status 75, "retryable" in JSON).
    Cause cause = Cause::video;
};

constexpr Cause environment = Cause::environment;

using R = FailureReason;

constexpr std::array reasons{
    ReasonText{R::fileMissing, "file-missing", "The file can’t be found. It may have been moved or deleted."},
    ReasonText{R::readPermission, "read-permission", "You don’t have permission to read this file."},
    ReasonText{R::isFolder, "is-folder", "This is a folder, not a video file."},
    ReasonText{R::notRegularFile, "not-regular-file", "This isn’t a regular file, so it can’t be read as a video."},
    ReasonText{R::emptyFile, "empty-file", "The file is empty."},
    ReasonText{R::damaged, "damaged", "The file is damaged or isn’t a movie that can be read."},
    ReasonText{R::truncated, "truncated",
               "The file ends before all of its audio. It may not have finished downloading or copying."},
    ReasonText{R::audioDamaged, "audio-damaged", "Too much of this track’s audio is damaged to extract it."},
    ReasonText{R::readFailed, "read-failed", "The file couldn’t be read from its disk.", environment},
    ReasonText{R::sourceVanished, "source-vanished",
               "The video was there when the run began but can’t be found now. Its disk may have been disconnected.", environment},
    ReasonText{R::folderMissing, "folder-missing", "The folder no longer exists.", environment},
    ReasonText{R::writePermission, "write-permission", "You don’t have permission to save in this folder.", environment},
    ReasonText{R::readOnlyDisk, "read-only-disk", "The folder is on a read-only disk.", environment},
    ReasonText{R::diskFull, "disk-full", "There isn’t enough space on the disk to save the audio file.", environment},
    ReasonText{R::fileTooLargeForDisk, "file-too-large-for-disk",
               "The audio file is too large for the disk it’s being saved on."},
    ReasonText{R::nameTooLong, "name-too-long", "The file name is too long for this folder."},
    ReasonText{R::writeFailed, "write-failed", "The audio file couldn’t be saved.", environment},
    ReasonText{R::nameTaken, "name-taken", "Couldn’t find an unused filename in the selected folder."},
    ReasonText{R::outputExists, "output-exists", "Skipped: its audio file already exists."},
    ReasonText{R::tooLongForAiff, "too-long-for-aiff",
               "This audio is too long for an AIFF file, which holds at most 4 GB. Choose WAV instead."},
    ReasonText{R::outsideRoot, "outside-root", "This video isn’t inside the folder given with --relative-to."},
    ReasonText{R::tooManyChannelsForFlac, "too-many-channels-for-flac",
               "This track has more channels than a FLAC file holds (8 at most). Choose WAV to keep them all."},
    ReasonText{R::unsupportedFile, "unsupported-file", "Unsupported file. Choose MP4, MOV, or M4V."},
    ReasonText{R::noVideoTrack, "no-video-track", "This file doesn’t contain a readable video track."},
    ReasonText{R::noAudio, "no-audio", "This video has no audio"},
    ReasonText{R::noSuchTrack, "no-such-track", "This video has no audio track of that number."},
    ReasonText{R::trackUnreadable, "track-unreadable", "The selected audio track isn’t readable."},
    ReasonText{R::noSamples, "no-samples", "This track contains no audio samples."},
    ReasonText{R::decodingFailed, "decoding-failed", "The audio couldn’t be decoded."},
    ReasonText{R::unsupportedFormat, "unsupported-format", "This audio format isn’t supported."},
    ReasonText{R::conversionFailed, "conversion-failed", "The audio couldn’t be converted to the file’s format."},
    ReasonText{R::encodingFailed, "encoding-failed", "The audio couldn’t be encoded."},
    ReasonText{R::noMemory, "no-memory", "There isn’t enough memory to extract this audio.", environment},
    ReasonText{R::tooManyOpenFiles, "too-many-open-files",
               "Too many files are open at once on this system, so this one couldn’t be opened.", environment},
    ReasonText{R::cancelled, "cancelled", "The extraction was stopped."},
    ReasonText{R::other, "other", "The audio couldn’t be extracted."},
};

constexpr bool inOrder()
{
    for (std::size_t i = 0; i < reasons.size(); ++i)
        if (static_cast<std::size_t>(reasons[i].reason) != i)
            return false;
    return reasons.back().reason == R::other;
}
static_assert(inOrder(), "one row per reason, in the enum's order");

const ReasonText& row(FailureReason reason)
{
    const auto index = static_cast<std::size_t>(reason);
    return index < reasons.size() ? reasons[index] : reasons.back();
}

struct ErrnoRow {
    int error;
    FailureReason reading;
    FailureReason writing;
};

// ENOENT and ENOTDIR on the writing side mean the folder went away: the file
// itself is always being created there.
constexpr ErrnoRow errnoRows[] = {
    {ENOENT, R::fileMissing, R::folderMissing},
    {ENOTDIR, R::fileMissing, R::folderMissing},
    {EACCES, R::readPermission, R::writePermission},
    {EPERM, R::readPermission, R::writePermission},
    {EISDIR, R::isFolder, R::writeFailed},
    {ENOMEM, R::noMemory, R::noMemory},
    // The process's or the system's limit of open files: neither the file nor its disk is at fault.
    {EMFILE, R::tooManyOpenFiles, R::tooManyOpenFiles},
    {ENFILE, R::tooManyOpenFiles, R::tooManyOpenFiles},
    {EIO, R::readFailed, R::writeFailed},
    {ENXIO, R::readFailed, R::writeFailed},
    {ESTALE, R::readFailed, R::writeFailed},
    {ENOSPC, R::readFailed, R::diskFull},
    {EDQUOT, R::readFailed, R::diskFull},
    {EFBIG, R::readFailed, R::fileTooLargeForDisk},
    {EROFS, R::readFailed, R::readOnlyDisk},
    {ENAMETOOLONG, R::fileMissing, R::nameTooLong},
    {EEXIST, R::other, R::nameTaken},
    {ELOOP, R::fileMissing, R::nameTaken},
};

} // namespace

std::string_view reasonCode(FailureReason reason) { return row(reason).code; }
std::string_view reasonSentence(FailureReason reason) { return row(reason).sentence; }
bool reasonRetryable(FailureReason reason) { return row(reason).cause == environment; }

std::string missingTrackSentence(std::int64_t tracks, std::int64_t track)
{
    return "This video has " + std::to_string(tracks) + (tracks == 1 ? " audio track" : " audio tracks")
           + ", so there is no track " + std::to_string(track) + ".";
}

FailureReason reasonForErrno(int error, Access access)
{
    for (const ErrnoRow& r : errnoRows)
        if (r.error == error)
            return access == Access::reading ? r.reading : r.writing;
    return access == Access::reading ? R::readFailed : R::writeFailed;
}

FailureReason reasonForAverror(int averror, int systemErrno, Access access)
{
    if (systemErrno != 0)
        return reasonForErrno(systemErrno, access);
    switch (averror) {
    case AVERROR_EXIT:
        return R::cancelled;
    case AVERROR_INVALIDDATA:
    case AVERROR_EOF:
        return access == Access::reading ? R::damaged : R::writeFailed;
    case AVERROR_PATCHWELCOME:
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_ENCODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_MUXER_NOT_FOUND:
        return R::unsupportedFormat;
    default:
        break;
    }
    // AVERROR(e) is -e for the errno range; FFmpeg's own tags are far below it.
    if (averror < 0 && averror > -4096)
        return reasonForErrno(-averror, access);
    return access == Access::reading ? R::damaged : R::writeFailed;
}

} // namespace media
