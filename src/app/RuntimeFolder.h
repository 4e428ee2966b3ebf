#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The folder where this user's running instance can be found: the session's
// runtime folder ($XDG_RUNTIME_DIR), or else a folder of our own under /tmp.
// Either is used only when it belongs to this user and nobody else can enter
// it, so a launch never hands files to another user's process and nobody
// else can plant a socket where we look for ours.
class RuntimeFolder {
public:
    // The folder for the current user, creating the fallback when needed;
    // absent when neither is safe to use.
    static std::optional<std::filesystem::path> forCurrentUser();

    // The fallback under base, "tovoextract-<uid>", created 0700 if missing.
    static std::optional<std::filesystem::path> privateFolder(const std::filesystem::path& base);

    // Whether folder is a real directory (not a symbolic link) owned by this
    // user with no access for group or others, and short enough to hold a
    // socket address in it.
    static bool isPrivate(const std::filesystem::path& folder);
};
