#pragma once

#include "ProductVersion.h"

#include <string_view>

// What the application is called and how it introduces itself, and its
// version (ProductVersion.h, from the build). The style tokens, the tool
// screen, the welcome and about windows and the shell all read these, so
// they are plain UTF-8 constants with nothing below them.
namespace Product {

inline constexpr std::string_view name = "TovoExtract";
inline constexpr std::string_view tagline = "Pull audio from video.";
inline constexpr std::string_view entryHeadline = "Take the audio.";
inline constexpr std::string_view entryDetail = "Save the audio from your videos as M4A, WAV or AIFF.";
inline constexpr std::string_view openTitle = "Open Videos…";

} // namespace Product
