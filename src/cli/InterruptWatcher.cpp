#include "InterruptWatcher.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

InterruptWatcher::InterruptWatcher(std::stop_source& stop)
{
    sigemptyset(&signals_);
    for (const int number : {SIGINT, SIGTERM}) {
        // A signal ignored from the start stays ignored: a shell starts a
        // script's background jobs with SIGINT ignored, so that Ctrl-C at the
        // terminal stops only the foreground. Blocked and taken here, it would
        // stop the run all the same.
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&signals_, number);
    }
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    watcher_ = std::thread([this, &stop] {
        timespec wait{0, 100'000'000};
        while (!done_.load()) {
            if (const int taken = sigtimedwait(&signals_, nullptr, &wait); taken > 0) {
                int none = 0;
                signal_.compare_exchange_strong(none, taken);
                stop.request_stop();
            }
        }
    });
}

InterruptWatcher::~InterruptWatcher()
{
    done_.store(true);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
