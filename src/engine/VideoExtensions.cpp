#include "VideoExtensions.h"

#include <cctype>

bool isVideoExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    if (ext.empty())
        return false;
    ext.erase(0, 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return videoExtensions.contains(ext);
}
