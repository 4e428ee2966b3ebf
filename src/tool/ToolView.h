#pragma once

#include "platform/desktop/DesktopServices.h"

#include <string_view>
#include <vector>

// The extraction screen. For now only its description: the names, texts and
// sizes the window and the entry screen show for it.
class ToolView {
public:
    struct WindowSize {
        double width;
        double height;
    };

    static constexpr std::string_view name = "TovoExtract";
    static constexpr std::string_view tagline = "Pull audio from video.";
    static constexpr std::string_view entryHeadline = "Take the audio.";
    static constexpr std::string_view entryDetail = "Save the audio from your videos as M4A, WAV or AIFF.";
    static constexpr bool showsToolbarOpen = true;
    static constexpr std::string_view openTitle = "Open Videos…";
    static constexpr WindowSize windowSize{940, 620};

    static const std::vector<desktop::VideoType>& types() { return desktop::videoTypes(); }
};
