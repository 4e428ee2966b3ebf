#include "DesktopServices.h"

namespace desktop {

const std::vector<VideoType>& videoTypes()
{
    static const std::vector<VideoType> types{
        {"MPEG-4 movie", "video/mp4", "mp4"},
        {"QuickTime movie", "video/quicktime", "mov"},
        {"M4V video", "video/x-m4v", "m4v"},
    };
    return types;
}

} // namespace desktop
