#pragma once

#include "InstanceLock.h"
#include "InstanceMessage.h"
#include "InstanceServer.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

// One application per user. The first launch takes the instance lock and
// listens on a socket in the user's runtime folder; every later launch finds
// the lock taken, sends its files (or a plain reopen) over that socket and
// exits. When anything about this is not possible the launch simply runs on
// its own, which is better than losing the files it was given.
class SingleInstance {
public:
    enum class Role {
        Primary,    // serves this user's launches; see server()
        HandedOver, // the running instance took the message; this process should exit
        Alone,      // runs without a server: no safe folder, or nobody answered
    };

    static constexpr const char* lockName = "tovoextract.lock";
    static constexpr const char* socketName = "tovoextract.socket";
    // How long a later launch waits for the running instance, which may
    // itself be starting and not listen yet.
    static constexpr std::chrono::milliseconds handOverTimeout{3000};

    // folder absent means no safe runtime folder: the role is Alone.
    explicit SingleInstance(std::optional<std::filesystem::path> folder);
    ~SingleInstance();

    // Becomes the server, or hands launch to the one that is.
    Role claim(const InstanceMessage& launch);

    // Present while Primary.
    InstanceServer* server() const { return server_.get(); }

private:
    std::optional<std::filesystem::path> folder_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<InstanceServer> server_;
};
