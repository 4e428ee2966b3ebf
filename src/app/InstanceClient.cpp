#include "InstanceClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>

bool InstanceClient::send(const std::filesystem::path& socketPath, const InstanceMessage& message,
                          std::chrono::milliseconds timeout)
{
    const QByteArray frame = message.encode();
    if (frame.isEmpty())
        return false;

    const QDeadlineTimer deadline(timeout);
    const auto left = [&] { return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)); };

    QLocalSocket socket;
    socket.connectToServer(QFile::decodeName(QByteArray::fromStdString(socketPath.native())));
    if (!socket.waitForConnected(left()))
        return false;
    if (socket.write(frame) != frame.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(left()))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(left()))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == InstanceMessage::acknowledgement;
}
