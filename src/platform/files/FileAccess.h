#pragma once

#include <filesystem>

namespace files {

// Scoped access to a file or folder that the user granted. This desktop has no
// sandbox grants, so the system provider never starts an access; the seam lets
// a test stand in a provider that does.
class FileAccessProvider {
public:
    virtual ~FileAccessProvider() = default;
    // True when an access was started and must be stopped later.
    virtual bool startAccessing(const std::filesystem::path& path) = 0;
    virtual void stopAccessing(const std::filesystem::path& path) = 0;
};

FileAccessProvider& fileAccessProvider();
// Replaces the provider (tests only); nullptr restores the system provider.
void setFileAccessProvider(FileAccessProvider* provider);

} // namespace files
