#include "SingleInstance.h"

#include "InstanceClient.h"

#include <QElapsedTimer>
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
    const auto lockPath = *folder_ / lockName;

    // The lock is held exactly as long as the process that took it lives, so
    // while it is held the files wait for that process: a second instance
    // would open a second window over the first. A busy instance (thousands
    // of rows going into its queue) answers late, and is told nothing twice.
    QElapsedTimer waiting;
    waiting.start();
    bool told = false;
    const auto holderLives = [&] {
        if (!told && waiting.elapsed() >= noticeAfter.count()) {
            std::fprintf(stderr, "tovoextract: the running instance is busy; waiting for it to answer\n");
            told = true;
        }
        return InstanceLock(lockPath).state() == InstanceLock::State::HeldElsewhere;
    };
    for (;;) {
        auto lock = std::make_unique<InstanceLock>(lockPath);
        switch (lock->state()) {
        case InstanceLock::State::Unavailable:
            return Role::Alone;
        case InstanceLock::State::Held:
            return serve(std::move(lock), socketPath);
        case InstanceLock::State::HeldElsewhere:
            break;
        }
        lock.reset();
        if (InstanceClient::send(socketPath, launch, holderLives))
            return Role::HandedOver;
        // Nobody listens yet (the holder is starting), or the holder went
        // before it answered: try again, and take its place once it is gone.
        holderLives();
        QThread::msleep(50);
    }
}

SingleInstance::Role SingleInstance::serve(std::unique_ptr<InstanceLock> lock, const std::filesystem::path& socketPath)
{
    auto server = std::make_unique<InstanceServer>();
    if (!server->listen(socketPath)) {
        std::fprintf(stderr, "tovoextract: cannot listen for later launches: %s\n", qPrintable(server->errorString()));
        return Role::Alone;
    }
    lock_ = std::move(lock);
    server_ = std::move(server);
    return Role::Primary;
}
