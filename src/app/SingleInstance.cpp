#include "SingleInstance.h"

#include "InstanceClient.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <utility>

SingleInstance::SingleInstance(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(const InstanceMessage& launch)
{
    // A launch that cannot be put into one message (more files than a frame
    // holds) opens them itself rather than lose any.
    if (!folder_ || launch.encode().isEmpty())
        return Role::Alone;
    const auto socketPath = *folder_ / socketName;

    auto lock = std::make_unique<InstanceLock>(*folder_ / lockName);
    switch (lock->state()) {
    case InstanceLock::State::Unavailable:
        return Role::Alone;
    case InstanceLock::State::Held: {
        auto server = std::make_unique<InstanceServer>();
        if (!server->listen(socketPath)) {
            std::fprintf(stderr, "tovoextract: cannot listen for later launches: %s\n",
                         qPrintable(server->errorString()));
            return Role::Alone;
        }
        lock_ = std::move(lock);
        server_ = std::move(server);
        return Role::Primary;
    }
    case InstanceLock::State::HeldElsewhere:
        break;
    }

    // The holder may have taken the lock a moment ago and not listen yet.
    const QDeadlineTimer deadline(handOverTimeout);
    do {
        if (InstanceClient::send(socketPath, launch, std::chrono::milliseconds(deadline.remainingTime())))
            return Role::HandedOver;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    std::fprintf(stderr, "tovoextract: the running instance did not answer; starting another one\n");
    return Role::Alone;
}
