#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

// Each test class of the workspace tests runs through one of these, so that
// one executable covers the drop target, the window and its sheet.
int runMediaDropTest(int argc, char** argv);
int runWorkspaceViewTest(int argc, char** argv);
int runWorkspaceScreenshotTest(int argc, char** argv);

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
    // Returns false when stop was requested before the gate opened.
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
