#pragma once

#include "AudioJob.h"

#include <filesystem>
#include <stop_token>

// The extraction engine's operations. Stateless; safe to call from any thread.
class ExtractEngine {
public:
    // Turns one file into a queued job with its duration and audio tracks.
    // Never throws: every problem becomes the job's issue. Reads headers only.
    static AudioJob inspect(const std::filesystem::path& url, std::stop_token stop = {});
};
