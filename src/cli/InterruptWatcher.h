#pragma once

#include <atomic>
#include <csignal>
#include <stop_token>
#include <thread>

// Turns Ctrl-C (SIGINT) and SIGTERM into a stop request. The signals are
// blocked in every thread and taken by one watcher thread with sigtimedwait,
// so nothing runs in signal context. A signal the process was started with
// ignored stays ignored. Construct it before starting any other thread.
class InterruptWatcher {
public:
    explicit InterruptWatcher(std::stop_source& stop);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    // Blocks the signals a watcher will take, so that one that comes before
    // the watcher exists waits for it instead of ending the process. Safe to
    // call before main, and again.
    static sigset_t blockSignals();

    // Ends the watching: a signal that came before this returns is counted,
    // later ones stay blocked. Call it before reading interrupted() for the
    // exit code, so that a signal the watcher had no time to take still
    // counts. Called again (and by the destructor), it does nothing.
    void finish();

    bool interrupted() const { return signal_.load() != 0; }
    // The first signal taken (SIGINT or SIGTERM), 0 when none came.
    int signal() const { return signal_.load(); }

private:
    sigset_t signals_{};
    std::atomic<int> signal_{0};
    std::atomic<bool> done_{false};
    std::thread watcher_;
};
