#include "FileUrl.h"

namespace fixture {

std::string fileUrl(const std::filesystem::path& path)
{
    return "file:" + path.native();
}

} // namespace fixture
