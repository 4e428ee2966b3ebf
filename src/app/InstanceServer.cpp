#include "InstanceServer.h"

#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

namespace {

// Bytes of a connection's unfinished frame, kept on the socket itself so
// they go when it goes.
constexpr char bufferProperty[] = "tovoInstanceFrame";

} // namespace

InstanceServer::InstanceServer(QObject* parent) : QObject(parent)
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

bool InstanceServer::listen(const std::filesystem::path& socketPath)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(socketPath.native()));
    // A socket left by an instance that crashed answers nobody; with the lock
    // held it can only be such a leftover.
    QLocalServer::removeServer(name);
    return server_.listen(name);
}

void InstanceServer::accept()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (connections_ >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this] { --connections_; });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QTimer::singleShot(connectionTimeout, socket, [socket] { socket->abort(); });
        readFrom(socket);
    }
}

void InstanceServer::readFrom(QLocalSocket* socket)
{
    if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0)
        return;
    QByteArray frame = socket->property(bufferProperty).toByteArray();
    // Never read beyond one frame, so a sender cannot make us hold more.
    const qsizetype room = InstanceMessage::headerSize + InstanceMessage::maxPayload - frame.size();
    frame.append(socket->read(room));
    const auto parsed = InstanceMessage::parse(frame);
    switch (parsed.status) {
    case InstanceMessage::Status::Incomplete:
        socket->setProperty(bufferProperty, frame);
        return;
    case InstanceMessage::Status::Invalid:
        socket->abort();
        return;
    case InstanceMessage::Status::Complete:
        break;
    }
    socket->setProperty(bufferProperty, QVariant());
    // Stop listening to this connection before handing on: whatever it sends
    // now is not part of the message, and the receiver may run a nested loop.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    emit received(*parsed.message);
    socket->write(&InstanceMessage::acknowledgement, 1);
    socket->disconnectFromServer();
}
