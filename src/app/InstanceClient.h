#pragma once

#include "InstanceMessage.h"

#include <chrono>
#include <filesystem>

// A later launch's end of the hand-over.
class InstanceClient {
public:
    // Sends message to the instance listening at socketPath and waits for its
    // acknowledgement; true only when the instance confirmed it took the message.
    static bool send(const std::filesystem::path& socketPath, const InstanceMessage& message,
                     std::chrono::milliseconds timeout);
};
