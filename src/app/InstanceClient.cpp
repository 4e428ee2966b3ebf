#include "InstanceClient.h"

#include <QFile>
#include <QLocalSocket>

bool InstanceClient::send(const std::filesystem::path& socketPath, const InstanceMessage& message,
                          const std::function<bool()>& keepWaiting)
{
    const QByteArray frame = message.encode();
    if (frame.isEmpty())
        return false;

    QLocalSocket socket;
    // Waits a slice; false once the connection is gone or the caller gives up.
    const auto waited = [&](bool ready) {
        if (ready)
            return true;
        return socket.state() == QLocalSocket::ConnectedState && keepWaiting();
    };

    socket.connectToServer(QFile::decodeName(QByteArray::fromStdString(socketPath.native())));
    // A local connection is made or refused at once; a listener whose queue
    // is full is the one case that takes time.
    while (socket.state() == QLocalSocket::ConnectingState)
        if (!socket.waitForConnected(pollMilliseconds) && !keepWaiting())
            return false;
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    // The frame is written once only: sent again, an instance that was only
    // slow would queue the files twice.
    if (socket.write(frame) != frame.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!waited(socket.waitForBytesWritten(pollMilliseconds)))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!waited(socket.waitForReadyRead(pollMilliseconds)))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == InstanceMessage::acknowledgement;
}
