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
// exits, however long the running instance takes to answer. When there is
// no safe folder the launch simply runs on its own, which is better than
// losing the files it was given.
class SingleInstance {
public:
    enum class Role {
        Primary,    // serves this user's launches; see server()
        HandedOver, // the running instance took the message; this process should exit
        Alone,      // runs without a server: no safe folder, or it can't listen
    };

    static constexpr const char* lockName = "tovoextract.lock";
    static constexpr const char* socketName = "tovoextract.socket";
    // How long a later launch waits for the running instance before it says
    // on standard error that it is waiting; it waits on while that instance lives.
    static constexpr std::chrono::milliseconds noticeAfter{3000};

    // folder absent means no safe runtime folder: the role is Alone.
    explicit SingleInstance(std::optional<std::filesystem::path> folder);
    ~SingleInstance();

    // Becomes the server, or hands launch to the one that is.
    Role claim(const InstanceMessage& launch);

    // Present while Primary.
    InstanceServer* server() const { return server_.get(); }

private:
    Role serve(std::unique_ptr<InstanceLock> lock, const std::filesystem::path& socketPath);

    std::optional<std::filesystem::path> folder_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<InstanceServer> server_;
};
