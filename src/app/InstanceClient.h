#pragma once

#include "InstanceMessage.h"

#include <filesystem>
#include <functional>

// A later launch's end of the hand-over.
class InstanceClient {
public:
    // Sends message to the instance listening at socketPath and waits for its
    // acknowledgement; true only when the instance confirmed it took the
    // message. A running instance may be busy for a long while before it reads
    // or answers, so there is no time limit: every tenth of a second of
    // waiting asks keepWaiting, and a false answer gives up. False at once
    // when nobody listens there.
    static bool send(const std::filesystem::path& socketPath, const InstanceMessage& message,
                     const std::function<bool()>& keepWaiting);

    // How often keepWaiting is asked.
    static constexpr int pollMilliseconds = 100;
};
