#pragma once

#include <filesystem>

// Who serves this user's launches: the process holding an exclusive flock(2)
// on a file in the runtime folder. The kernel drops the lock when its holder
// exits, however it exits, so a crashed instance never blocks the next one,
// and two launches at the same moment cannot both become the server.
class InstanceLock {
public:
    enum class State { Held, HeldElsewhere, Unavailable };

    explicit InstanceLock(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
};
