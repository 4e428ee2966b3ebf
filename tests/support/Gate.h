#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

// Holds a background operation until the test lets it go, so that "while
// busy" is a state the test controls rather than a race it hopes to win.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

    // Waits for open(); false when stop was requested first.
    bool pass(std::stop_token stop = {})
    {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
};
