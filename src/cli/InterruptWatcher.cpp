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
            if (sigtimedwait(&signals_, nullptr, &wait) > 0) {
                interrupted_.store(true);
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
