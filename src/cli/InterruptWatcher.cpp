#include "InterruptWatcher.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

InterruptWatcher::InterruptWatcher(std::stop_source& stop)
{
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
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
