#pragma once

#include "platform/files/FileAccess.h"

#include <filesystem>
#include <utility>

// Runs operation inside scoped access to path: the access is stopped afterwards,
// whether the operation returned or threw, if and only if it was started.
// Accesses nest.
template <typename Operation>
decltype(auto) withFileAccess(const std::filesystem::path& path, Operation&& operation)
{
    auto& provider = files::fileAccessProvider();
    struct Scope {
        files::FileAccessProvider& provider;
        const std::filesystem::path& path;
        bool started;
        ~Scope()
        {
            if (started)
                provider.stopAccessing(path);
        }
    } scope{provider, path, provider.startAccessing(path)};
    return std::forward<Operation>(operation)();
}
