#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>

// A tmpfs mounted for one test and always unmounted afterwards. Mounting needs
// root, so ok() says whether it worked and error() why not.
class TmpfsMount {
public:
    TmpfsMount(std::filesystem::path point, const std::string& options, unsigned long flags = 0)
        : point_(std::move(point))
    {
        std::filesystem::create_directories(point_);
        if (::mount("tmpfs", point_.c_str(), "tmpfs", flags, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }

    ~TmpfsMount()
    {
        // Detach, so a file a failed test left open cannot keep the mount alive.
        if (mounted_)
            ::umount2(point_.c_str(), MNT_DETACH);
    }

    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return point_; }

    bool remountReadOnly()
    {
        return ::mount(nullptr, point_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::filesystem::path point_;
    bool mounted_ = false;
    std::string error_;
};
