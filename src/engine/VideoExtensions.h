#pragma once

#include <filesystem>
#include <set>
#include <string>

// The file name extensions accepted for inspection, lower case.
inline const std::set<std::string> videoExtensions{"mp4", "mov", "m4v"};

// True when the lower-case form of the path's extension is in videoExtensions.
bool isVideoExtension(const std::filesystem::path& path);
