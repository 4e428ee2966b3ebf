#include "FileAccess.h"

#include <atomic>

namespace files {

namespace {

class SystemFileAccess final : public FileAccessProvider {
public:
    bool startAccessing(const std::filesystem::path&) override { return false; }
    void stopAccessing(const std::filesystem::path&) override {}
};

SystemFileAccess systemProvider;
std::atomic<FileAccessProvider*> current{&systemProvider};

} // namespace

FileAccessProvider& fileAccessProvider() { return *current.load(); }

void setFileAccessProvider(FileAccessProvider* provider) { current.store(provider ? provider : &systemProvider); }

} // namespace files
