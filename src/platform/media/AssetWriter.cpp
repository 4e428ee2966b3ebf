#include "AssetWriter.h"

#include "detail/AacAssetWriter.h"

#include <atomic>

namespace media {

namespace {
std::atomic<bool> available{true};
}

std::unique_ptr<AssetWriter> AssetWriter::make(int descriptor)
{
    if (!available.load())
        return nullptr;
    return std::make_unique<detail::AacAssetWriter>(descriptor);
}

void AssetWriter::setAvailableForTesting(bool isAvailable) { available.store(isAvailable); }

} // namespace media
