#pragma once

#include "platform/desktop/ActivationToken.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a second launch tells the running instance: open these files, or just
// come back to the front, with the launcher's activation token so the window
// may take the focus and the launch feedback ends. Paths travel as their raw
// bytes, so names that are not valid UTF-8 arrive unchanged.
//
// A frame is the magic "TVX", the protocol version, the payload's length as
// a big-endian 32-bit number, then the payload: one kind byte, the number of
// paths and each path as its length and bytes, then the Wayland and the X11
// token, each as its length and bytes (all counts big-endian 32-bit).
// The socket is reachable only by the same user, but the reader still treats
// every frame as untrusted and bounds everything before it allocates.
class InstanceMessage {
public:
    enum class Kind : unsigned char { Open = 1, Reopen = 2 };

    static constexpr qsizetype headerSize = 8;
    static constexpr qsizetype maxPayload = 4 * 1024 * 1024;
    static constexpr qsizetype maxPaths = 10000;
    static constexpr qsizetype maxPathBytes = 4096; // PATH_MAX on Linux
    static constexpr qsizetype maxTokenBytes = 1024; // real ones are well under 100

    // What the server sends back once it has handed the message on.
    static constexpr char acknowledgement = '\x06';

    static InstanceMessage open(std::vector<std::filesystem::path> paths, desktop::ActivationToken token = {});
    static InstanceMessage reopen(desktop::ActivationToken token = {});

    Kind kind() const { return kind_; }
    const std::vector<std::filesystem::path>& paths() const { return paths_; }
    const desktop::ActivationToken& token() const { return token_; }

    // Empty when the message could never be read back: a path that is empty,
    // relative, too long or holds a NUL byte, too many paths, an open
    // without any, or a token too long or with a NUL byte. A sender must not
    // send what a reader would refuse.
    QByteArray encode() const;

    enum class Status { Incomplete, Complete, Invalid };
    struct Parsed;
    // Reads one frame from the front of bytes. Incomplete asks for more bytes;
    // Invalid means the sender is not speaking this protocol and the
    // connection should be dropped.
    static Parsed parse(QByteArrayView bytes);

    bool operator==(const InstanceMessage&) const = default;

private:
    InstanceMessage(Kind kind, std::vector<std::filesystem::path> paths, desktop::ActivationToken token);

    static bool acceptable(const std::string& path);
    static bool acceptableToken(const std::string& token);

    Kind kind_;
    std::vector<std::filesystem::path> paths_;
    desktop::ActivationToken token_;
};

struct InstanceMessage::Parsed {
    Status status = Status::Incomplete;
    qsizetype frameSize = 0;                // bytes the frame took, when Complete
    std::optional<InstanceMessage> message; // present when Complete
};
