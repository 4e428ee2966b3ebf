#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

// An input as a runner gets it: its position in the report and its path, absolute.
struct RunInput {
    std::size_t position = 0;
    std::filesystem::path path;
};

// Gives the next input as the list is read, or nothing once there is no more
// or stop is requested. Called on one thread at a time.
using NextInput = std::function<std::optional<RunInput>(std::stop_token)>;
