#include "ErrorText.h"

#include "platform/media/ErrorTable.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}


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
    return MediaError(reasonForAverror(averror, systemErrno, Access::reading), averrorText(averror));
}

MediaError writeError(int averror, int systemErrno)
{
    return MediaError(reasonForAverror(averror, systemErrno, Access::writing), averrorText(averror));
}

} // namespace media::detail
