#include "InterruptWatcher.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

sigset_t InterruptWatcher::blockSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGINT, SIGTERM}) {
        // A signal ignored from the start stays ignored: a shell starts a
        // script's background jobs with SIGINT ignored, so that Ctrl-C at the
        // terminal stops only the foreground. Blocked and taken here, it would
        // stop the run all the same.
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&signals, number);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

InterruptWatcher::InterruptWatcher(std::stop_source& stop) : signals_(blockSignals())
{
    watcher_ = std::thread([this, &stop] {
        // The wait's end is only a look at done_: finish() also wakes it with a signal.
        timespec wait{0, 100'000'000};
        while (!done_.load()) {
            siginfo_t info{};
            const int taken = sigtimedwait(&signals_, &info, &wait);
            if (taken <= 0)
                continue;
            // finish() wakes the watcher with a signal of the process's own
            // to this thread alone; anything else is a real request to stop.
            if (done_.load() && info.si_pid == getpid())
                break;
            int none = 0;
            signal_.compare_exchange_strong(none, taken);
            stop.request_stop();
        }
    });
}

InterruptWatcher::~InterruptWatcher() { finish(); }

void InterruptWatcher::finish()
{
    if (!watcher_.joinable())
        return;
    done_.store(true);
    // At once, not after the wait's tenth of a second: a signal to the watcher
    // alone, which it takes and, being done, lets go.
    for (const int number : {SIGTERM, SIGINT})
        if (sigismember(&signals_, number) == 1) {
            pthread_kill(watcher_.native_handle(), number);
            break;
        }
    watcher_.join();
    // A signal to the process that came while the watcher was letting go is
    // still pending, blocked: it counts as much as one the watcher took.
    sigset_t pending;
    if (sigpending(&pending) == 0)
        for (const int number : {SIGINT, SIGTERM})
            if (sigismember(&signals_, number) == 1 && sigismember(&pending, number) == 1) {
                int none = 0;
                signal_.compare_exchange_strong(none, number);
            }
    // The signals stay blocked: the process is about to end with its report's
    // exit code, which a late signal must not replace with a death.
}
