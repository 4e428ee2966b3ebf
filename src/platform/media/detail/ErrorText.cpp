#include "ErrorText.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstring>

namespace media::detail {

void silenceLibraryLog()
{
    static const bool silenced = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)silenced;
}

std::string averrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return text;
}

MediaError readError(int averror, int systemErrno)
{
    using R = MediaError::Reason;
    std::string detail = averrorText(averror);
    int err = systemErrno != 0 ? systemErrno : (averror < 0 && averror > -4096 ? -averror : 0);
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return {R::missing, "The file can’t be found. It may have been moved or deleted.", detail};
    case EACCES:
    case EPERM:
        return {R::permission, "You don’t have permission to read this file.", detail};
    case EISDIR:
        return {R::folder, "This is a folder, not a video file.", detail};
    case ENOMEM:
        return {R::noMemory, "There isn’t enough memory to read this file.", detail};
    case EIO:
    case ENXIO:
    case ESTALE:
        return {R::readFailed, "The file couldn’t be read from its disk.", detail};
    default:
        break;
    }
    if (averror == AVERROR_EXIT)
        return {R::cancelled, "Reading the file was stopped.", detail};
    return {R::damaged, "The file is damaged or isn’t a movie that can be read.", detail};
}

MediaError writeError(int averror, int systemErrno)
{
    using R = MediaError::Reason;
    std::string detail = averrorText(averror);
    int err = systemErrno != 0 ? systemErrno : (averror < 0 && averror > -4096 ? -averror : 0);
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return {R::diskFull, "There isn’t enough space on the disk to save the audio file.", detail};
    case EACCES:
    case EPERM:
        return {R::permission, "You don’t have permission to save in this folder.", detail};
    case EROFS:
        return {R::readOnly, "The folder is on a read-only disk.", detail};
    case ENOENT:
    case ENOTDIR:
        return {R::folderMissing, "The folder no longer exists.", detail};
    case ENOMEM:
        return {R::noMemory, "There isn’t enough memory to write the audio file.", detail};
    default:
        break;
    }
    return {R::writeFailed, "The audio file couldn’t be written.", detail};
}

} // namespace media::detail
