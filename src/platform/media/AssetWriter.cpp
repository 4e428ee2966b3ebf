#include "AssetWriter.h"

#include "detail/AacAssetWriter.h"

#include <atomic>

namespace media {

namespace {
std::atomic<bool> available{true};
}

std::unique_ptr<AssetWriter> AssetWriter::make(const std::filesystem::path& outputURL)
{
    if (!available.load())
        return nullptr;
    return std::make_unique<detail::AacAssetWriter>(outputURL);
}

void AssetWriter::setAvailableForTesting(bool isAvailable) { available.store(isAvailable); }

} // namespace media
