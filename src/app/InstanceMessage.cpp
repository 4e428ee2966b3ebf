/*
 * Turns a message into one frame of bytes and back. Both directions use the same path and token
 * checks and the same limits, so a frame that encode builds is one parse takes. encode gathers the
 * payload first, since the header needs its length; parse judges the header first, then walks the
 * payload with a bounded Reader. parse keeps no state between calls: after Incomplete, the caller
 * passes the same bytes again with more added.
 */
#include "InstanceMessage.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

namespace {

constexpr char magic[] = {'T', 'V', 'X'};
// 2 added the activation tokens.
constexpr char version = 2;

void appendNumber(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Reads big-endian numbers and byte runs from a payload, refusing to read past its end.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    // A failed read moves nothing and leaves value as it was.
    bool number(quint32& value)
    {
        if (remaining() < 4)
            return false;
        value = qFromBigEndian<quint32>(bytes_.data() + at_);
        at_ += 4;
        return true;
    }
    bool byte(unsigned char& value)
    {
        if (remaining() < 1)
            return false;
        value = static_cast<unsigned char>(bytes_[at_++]);
        return true;
    }
    bool run(qsizetype length, std::string& out)
    {
        // Comparing with what remains, rather than adding length to at_, cannot overflow. It also
        // comes before the copy, so a false length allocates nothing.
        if (remaining() < length)
            return false;
        out.assign(bytes_.data() + at_, static_cast<std::size_t>(length));
        at_ += length;
        return true;
    }
    qsizetype remaining() const { return bytes_.size() - at_; }

private:
    QByteArrayView bytes_;
    // Stays between 0 and bytes_.size(), as it advances only after a check against remaining().
    qsizetype at_ = 0;
};

} // namespace

InstanceMessage::InstanceMessage(Kind kind, std::vector<std::filesystem::path> paths, desktop::ActivationToken token)
    : kind_(kind), paths_(std::move(paths)), token_(std::move(token))
{
}

// An empty list is not refused here but in encode, which then returns no bytes.
InstanceMessage InstanceMessage::open(std::vector<std::filesystem::path> paths, desktop::ActivationToken token)
{
    return InstanceMessage(Kind::Open, std::move(paths), std::move(token));
}

InstanceMessage InstanceMessage::reopen(desktop::ActivationToken token)
{
    return InstanceMessage(Kind::Reopen, {}, std::move(token));
}

bool InstanceMessage::acceptable(const std::string& path)
{
    return !path.empty() && path.front() == '/' && static_cast<qsizetype>(path.size()) <= maxPathBytes
           && path.find('\0') == std::string::npos;
}

// Unlike a path, a token may be empty: a launch without one is still a valid message.
bool InstanceMessage::acceptableToken(const std::string& token)
{
    return static_cast<qsizetype>(token.size()) <= maxTokenBytes && token.find('\0') == std::string::npos;
}

QByteArray InstanceMessage::encode() const
{
    const auto count = static_cast<qsizetype>(paths_.size());
    if (kind_ == Kind::Open && (count == 0 || count > maxPaths))
        return {};
    if (kind_ == Kind::Reopen && count != 0)
        return {};

    QByteArray payload;
    payload.append(static_cast<char>(kind_));
    appendNumber(payload, static_cast<quint32>(count));
    for (const auto& path : paths_) {
        const std::string& bytes = path.native();
        if (!acceptable(bytes))
            return {};
        appendNumber(payload, static_cast<quint32>(bytes.size()));
        payload.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    // Both tokens are written even when empty, as a zero length, in the order parse reads them. An
    // open of "/a" without tokens thus has a payload of 1 + 4 + 4 + 2 + 4 + 4 = 19 bytes.
    for (const std::string* token : {&token_.wayland, &token_.x11}) {
        if (!acceptableToken(*token))
            return {};
        appendNumber(payload, static_cast<quint32>(token->size()));
        payload.append(token->data(), static_cast<qsizetype>(token->size()));
    }
    // The other limits do not imply this one: 1100 paths of 4096 bytes pass them, yet take over
    // 4.5 million bytes against 4194304.
    if (payload.size() > maxPayload)
        return {};

    QByteArray frame;
    frame.reserve(headerSize + payload.size());
    frame.append(magic, sizeof magic);
    frame.append(version);
    appendNumber(frame, static_cast<quint32>(payload.size()));
    frame.append(payload);
    return frame;
}

InstanceMessage::Parsed InstanceMessage::parse(QByteArrayView bytes)
{
    const Parsed invalid{Status::Invalid, 0, std::nullopt};

    // Judge the magic as soon as its bytes are in, so garbage is dropped
    // without waiting for a header that will never make sense.
    const qsizetype known = std::min<qsizetype>(bytes.size(), sizeof magic);
    // Compares only what has arrived: "TV" passes and waits for more, "TX" is refused, and empty
    // input is merely incomplete.
    if (!std::equal(bytes.begin(), bytes.begin() + known, magic))
        return invalid;
    if (bytes.size() < headerSize)
        return {};
    if (bytes[3] != version)
        return invalid;
    const auto length = qFromBigEndian<quint32>(bytes.data() + 4);
    // Refused before waiting for the payload, so a huge length cannot keep the caller collecting
    // bytes.
    if (length > static_cast<quint32>(maxPayload))
        return invalid;
    const qsizetype frameSize = headerSize + static_cast<qsizetype>(length);
    if (bytes.size() < frameSize)
        return {};

    // Limited to this payload, so no length inside it can reach into bytes that follow the frame.
    Reader reader(bytes.sliced(headerSize, static_cast<qsizetype>(length)));
    unsigned char kindByte = 0;
    quint32 count = 0;
    // The whole payload is here by now, so running short from this point on means Invalid, never
    // Incomplete.
    if (!reader.byte(kindByte) || !reader.number(count))
        return invalid;
    const auto kind = static_cast<Kind>(kindByte);
    if (kind != Kind::Open && kind != Kind::Reopen)
        return invalid;
    if (kind == Kind::Reopen ? count != 0 : (count == 0 || count > static_cast<quint32>(maxPaths)))
        return invalid;

    std::vector<std::filesystem::path> paths;
    // Every path costs at least five bytes, so the count cannot make us reserve
    // more than the payload could describe.
    paths.reserve(std::min<std::size_t>(count, static_cast<std::size_t>(reader.remaining() / 5)));
    for (quint32 i = 0; i < count; ++i) {
        quint32 size = 0;
        std::string path;
        // The limit is tested before run copies anything; a size of zero gets through run and is
        // refused by acceptable.
        if (!reader.number(size) || size > static_cast<quint32>(maxPathBytes)
            || !reader.run(static_cast<qsizetype>(size), path) || !acceptable(path))
            return invalid;
        paths.emplace_back(std::move(path));
    }
    desktop::ActivationToken token;
    for (std::string* field : {&token.wayland, &token.x11}) {
        quint32 size = 0;
        if (!reader.number(size) || size > static_cast<quint32>(maxTokenBytes)
            || !reader.run(static_cast<qsizetype>(size), *field) || !acceptableToken(*field))
            return invalid;
    }
    // Left-over bytes mean the counts and the payload length disagree.
    if (reader.remaining() != 0)
        return invalid;
    return {Status::Complete, frameSize, InstanceMessage(kind, std::move(paths), std::move(token))};
}
