#pragma once

#include "InstanceMessage.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>

class QLocalSocket;

// The running instance's end of the hand-over: accepts the messages that
// later launches send, one per connection, and answers each with an
// acknowledgement once it has been passed on. Connections that send anything
// else, too much, or too slowly are dropped.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    static constexpr int maxConnections = 16;
    static constexpr std::chrono::milliseconds connectionTimeout{5000};

    explicit InstanceServer(QObject* parent = nullptr);

    // Listens at socketPath, open to this user only. Whatever file was there is
    // replaced, so call this only while holding the instance lock.
    bool listen(const std::filesystem::path& socketPath);
    QString errorString() const { return server_.errorString(); }

signals:
    void received(const InstanceMessage& message);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QLocalServer server_;
    int connections_ = 0;
};
