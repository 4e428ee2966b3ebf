#pragma once

#include <filesystem>
#include <vector>

// The files a launch was asked to open, from its command line after Qt took
// its own options out. File managers pass local paths ("%F"); a few
// launchers pass file:// URIs instead, which are read back to paths. Each
// path is made absolute against the launch's working folder, because the
// running instance that may receive them has a working folder of its own.
// Bytes are kept as given, so names that are not valid UTF-8 survive.
class LaunchArguments {
public:
    static std::vector<std::filesystem::path> files(int argc, char** argv, const std::filesystem::path& workingFolder);
};
