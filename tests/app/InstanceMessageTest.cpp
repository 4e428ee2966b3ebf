/*
 * Checks how a message between two launches is turned into bytes and read back. Messages built by
 * open() and reopen() go through encode() and parse() and must come out equal, while the helpers
 * build broken frames by hand to show that the reader refuses them. A frame is four leading bytes,
 * the payload's length and the payload, and parse() answers Complete, Incomplete or Invalid.
 */
#include "InstanceMessage.h"
#include "QtTestMain.h"

#include <QTest>
#include <QtEndian>

using Paths = std::vector<std::filesystem::path>;

Q_DECLARE_METATYPE(InstanceMessage)

namespace {

// Lengths and counts take four bytes, the highest first: number(5) is 00 00 00 05.
QByteArray number(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A frame around a payload written by hand, for payloads no encoder would make.
QByteArray frame(const QByteArray& payload)
{
    return QByteArray("TVX\x02", 4) + number(quint32(payload.size())) + payload;
}

// The payload is the kind byte 1, the number of paths, each path behind its length, then the
// Wayland and the X11 token behind theirs. One path "/a" without tokens gives 1 + 4 + 4 + 2 + 4 +
// 4 = 19 bytes. Nothing is checked, so bad paths and tokens go straight in.
QByteArray openPayload(const QList<QByteArray>& paths, const QByteArray& wayland = {}, const QByteArray& x11 = {})
{
    QByteArray payload(1, '\x01');
    payload += number(quint32(paths.size()));
    for (const auto& path : paths)
        payload += number(quint32(path.size())) + path;
    return payload + number(quint32(wayland.size())) + wayland + number(quint32(x11.size())) + x11;
}

} // namespace

// Path length, number of paths and token length are each tested exactly at the limit in
// roundTrip() and one above it in both refusal tables, so a limit that shifts by one on either
// side shows up.
class InstanceMessageTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void arrivesInPieces();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void encoderRefusesWhatTheReaderWould_data();
    void encoderRefusesWhatTheReaderWould();
};

void InstanceMessageTest::roundTrip_data()
{
    QTest::addColumn<InstanceMessage>("message");
    QTest::newRow("reopen") << InstanceMessage::reopen();
    QTest::newRow("two files in order") << InstanceMessage::open({"/v/b.mov", "/v/a.mp4"});
    // File names on Linux needn't be UTF-8, so a path has to travel as its plain bytes; a
    // conversion would change e9 and ff.
    QTest::newRow("name that is not UTF-8") << InstanceMessage::open({std::string("/v/caf\xe9 \xff.mp4")});
    QTest::newRow("the longest path") << InstanceMessage::open({"/" + std::string(InstanceMessage::maxPathBytes - 1, 'x')});
    Paths many;
    for (int i = 0; i < InstanceMessage::maxPaths; ++i)
        many.emplace_back("/v/" + std::to_string(i) + ".mp4");
    QTest::newRow("as many files as allowed") << InstanceMessage::open(many);
    QTest::newRow("reopen with a Wayland token") << InstanceMessage::reopen({"wl-token_1", ""});
    QTest::newRow("files with an X11 launch id")
        << InstanceMessage::open({"/v/a.mp4"}, {"", "files-1234-host-tovoextract-0_TIME98765"});
    QTest::newRow("the longest tokens") << InstanceMessage::reopen(
        {std::string(InstanceMessage::maxTokenBytes, 'w'), std::string(InstanceMessage::maxTokenBytes, 'x')});
}

void InstanceMessageTest::roundTrip()
{
    QFETCH(InstanceMessage, message);
    const QByteArray bytes = message.encode();
    QVERIFY(!bytes.isEmpty());
    // The extra bytes play the start of whatever follows in the stream: the reader must stop at
    // the end of its own frame and report that size.
    const auto parsed = InstanceMessage::parse(bytes + "next");
    QCOMPARE(parsed.status, InstanceMessage::Status::Complete);
    QCOMPARE(parsed.frameSize, bytes.size());
    QVERIFY(parsed.message == message);
}

void InstanceMessageTest::arrivesInPieces()
{
    const QByteArray bytes = InstanceMessage::open({"/v/a.mp4", "/v/b.mp4"}).encode();
    // Runs from no bytes at all to one short of the whole frame. Answering Invalid to any of these
    // would reject a good message that merely arrives slowly.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut)
        QCOMPARE(InstanceMessage::parse(bytes.first(cut)).status, InstanceMessage::Status::Incomplete);
}

void InstanceMessageTest::refusesWhatItCannotRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("another protocol") << QByteArray("GET / HTTP/1.1\r\n");
    // The first byte fits and the second doesn't, so this must be refused at once and not taken
    // for an incomplete frame.
    QTest::newRow("one wrong byte") << QByteArray("TX");
    QTest::newRow("an earlier version") << QByteArray("TVX\x01", 4) + number(5) + QByteArray(5, '\0');
    QTest::newRow("a later version") << QByteArray("TVX\x03", 4) + number(5) + QByteArray(5, '\0');
    // Only the header is there: the length alone has to be enough for a refusal, before any
    // payload is awaited.
    QTest::newRow("a payload over the limit") << QByteArray("TVX\x02", 4) + number(InstanceMessage::maxPayload + 1);
    QTest::newRow("an unknown kind") << frame(QByteArray(1, '\x03') + number(0));
    QTest::newRow("a reopen with files") << frame(QByteArray(1, '\x02') + number(1) + number(2) + "/a");
    QTest::newRow("an open without files") << frame(openPayload({}));
    QTest::newRow("a relative path") << frame(openPayload({"a.mp4"}));
    QTest::newRow("an empty path") << frame(openPayload({""}));
    QTest::newRow("a NUL in a path") << frame(openPayload({QByteArray("/v/a\0b", 6)}));
    QTest::newRow("a path over the limit")
        << frame(openPayload({"/" + QByteArray(InstanceMessage::maxPathBytes, 'x')}));
    QTest::newRow("more paths than allowed")
        << frame(QByteArray(1, '\x01') + number(InstanceMessage::maxPaths + 1));
    // Announces five paths and holds none. The frame's own length is right, so more bytes wouldn't
    // help and the answer is Invalid, not Incomplete.
    QTest::newRow("more paths than the payload holds") << frame(QByteArray(1, '\x01') + number(5));
    QTest::newRow("a path longer than the payload") << frame(QByteArray(1, '\x01') + number(1) + number(50) + "/a");
    QTest::newRow("bytes after the tokens") << frame(openPayload({"/v/a.mp4"}) + "!");
    // A reopen without tokens still has to carry their two lengths, as zeros.
    QTest::newRow("no tokens") << frame(QByteArray(1, '\x02') + number(0));
    QTest::newRow("a token over the limit")
        << frame(openPayload({"/v/a.mp4"}, QByteArray(InstanceMessage::maxTokenBytes + 1, 'w')));
    QTest::newRow("a NUL in a token") << frame(openPayload({"/v/a.mp4"}, {}, QByteArray("id\0x", 4)));
}

void InstanceMessageTest::refusesWhatItCannotRead()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(InstanceMessage::parse(bytes).status, InstanceMessage::Status::Invalid);
}

void InstanceMessageTest::encoderRefusesWhatTheReaderWould_data()
{
    QTest::addColumn<InstanceMessage>("message");
    QTest::newRow("no files") << InstanceMessage::open({});
    // The first path is fine, yet one bad path refuses the whole message.
    QTest::newRow("a relative path") << InstanceMessage::open({"/v/a.mp4", "b.mp4"});
    QTest::newRow("a path over the limit")
        << InstanceMessage::open({"/" + std::string(InstanceMessage::maxPathBytes, 'x')});
    Paths tooMany(InstanceMessage::maxPaths + 1, "/v/a.mp4");
    QTest::newRow("too many files") << InstanceMessage::open(tooMany);
    QTest::newRow("a token over the limit")
        << InstanceMessage::reopen({"", std::string(InstanceMessage::maxTokenBytes + 1, 'x')});
    QTest::newRow("a NUL in a token") << InstanceMessage::reopen({std::string("wl\0x", 4), ""});
}

void InstanceMessageTest::encoderRefusesWhatTheReaderWould()
{
    QFETCH(InstanceMessage, message);
    QVERIFY(message.encode().isEmpty());
}

TOVO_QTEST_MAIN(InstanceMessageTest)

#include "InstanceMessageTest.moc"
