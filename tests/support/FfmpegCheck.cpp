#include "FfmpegCheck.h"

#include <stdexcept>

extern "C" {
#include <libavutil/error.h>
}

namespace fixture {

std::string ffmpegErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buffer, sizeof buffer) < 0)
        return "FFmpeg error " + std::to_string(code);
    return buffer;
}

int check(int code, std::string_view what)
{
    if (code < 0)
        throw std::runtime_error(std::string(what) + ": " + ffmpegErrorText(code));
    return code;
}

void throwAllocationFailure(std::string_view what)
{
    throw std::runtime_error(std::string(what) + ": out of memory");
}

} // namespace fixture
