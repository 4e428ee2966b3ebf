/*
 * Checks that one instance holds a runtime folder and that later launches hand their message to
 * it. The first instance's server runs on the test's own thread, while the later launch is a
 * claim() on a second thread or the real program as a process, so waiting has to keep the event
 * loop turning. The lock decides who is primary and the socket carries the message; some tests set
 * up one without the other to play a hung or a crashed instance. The last tests check the
 * permissions of the folder itself.
 */
#include "AppHarness.h"
#include "InstanceClient.h"
#include "InstanceLock.h"
#include "QtTestMain.h"
#include "RuntimeFolder.h"
#include "SingleInstance.h"
#include "WelcomeView.h"
#include "WorkspaceWindow.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(InstanceMessage)

namespace {

using namespace std::chrono_literals;

std::filesystem::path pathOf(const QTemporaryDir& folder)
{
    return QFile::encodeName(folder.path()).toStdString();
}

// What a second launch does, on a thread of its own: its blocking wait for
// the acknowledgement would otherwise keep this thread's server from answering.
std::future<SingleInstance::Role> secondLaunch(std::filesystem::path folder, InstanceMessage message)
{
    // std::launch::async forces a real thread; a deferred call would run only in get(), on this
    // thread, and wait_for() would never report it ready.
    return std::async(std::launch::async, [folder = std::move(folder), message = std::move(message)] {
        return SingleInstance(folder).claim(message);
    });
}

// Polls without blocking, as qWaitFor() runs the event loop in between and the server needs that
// to answer. It gives up after ten seconds; the tests call get(), which would block, only once
// this has returned true.
template <typename T>
bool settled(std::future<T>& future)
{
    return QTest::qWaitFor([&] { return future.wait_for(0s) == std::future_status::ready; }, 10000);
}

// A socket file that nobody listens on, as a crashed instance leaves behind.
bool leaveDeadSocket(const std::filesystem::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and its last byte left alone, so the path stays terminated. A path
    // that is too long would be cut, and the check for the full path below would then fail.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // bind() creates the file and close() leaves it behind; as listen() was never called,
    // connecting to it is refused.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && std::filesystem::exists(std::filesystem::symlink_status(path));
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void laterLaunchHandsOver_data();
    void laterLaunchHandsOver();
    void staleSocketDoesNotBlockTheNextStart();
    void garbageIsDroppedAndTheServerCarriesOn();
    void laterLaunchWaitsWhileTheHolderLives();
    void realSecondProcessWaitsForABusyInstance();
    void realSecondProcessHandsOverAndExits();
    void privateFolders_data();
    void privateFolders();
    void fallbackFolderIsMadePrivate();
};

void SingleInstanceTest::laterLaunchHandsOver_data()
{
    QTest::addColumn<InstanceMessage>("message");
    QTest::addColumn<bool>("workspaceShown");
    QTest::addColumn<Batches>("received");
    QTest::newRow("files") << InstanceMessage::open({"/v/a.mp4", std::string("/v/\xff.mov")}) << true
                           << Batches{{"/v/a.mp4", std::string("/v/\xff.mov")}};
    QTest::newRow("a plain reopen") << InstanceMessage::reopen() << false << Batches{};
}

void SingleInstanceTest::laterLaunchHandsOver()
{
    QFETCH(InstanceMessage, message);
    QFETCH(bool, workspaceShown);
    QFETCH(Batches, received);
    QTemporaryDir folder;
    // Declared before the instance, so the server is destroyed first and can't deliver to a
    // delegate that is gone.
    AppHarness h;
    SingleInstance first(pathOf(folder));
    QCOMPARE(first.claim(InstanceMessage::reopen()), SingleInstance::Role::Primary);
    connect(first.server(), &InstanceServer::received, &h.app(), &AppDelegate::handOver);
    h.launch();
    // Every window was closed but the welcome window, which the reopen must bring back.
    h.app().welcomeWindow()->hide();

    auto second = secondLaunch(pathOf(folder), message);
    QVERIFY(settled(second));
    QCOMPARE(second.get(), SingleInstance::Role::HandedOver);
    QCOMPARE(h.received, received);
    // Files bring up the workspace and leave the welcome window hidden; a plain reopen does the
    // opposite.
    QCOMPARE(h.app().mainWindow() && h.app().mainWindow()->isVisible(), workspaceShown);
    QCOMPARE(h.app().welcomeWindow()->isVisible(), !workspaceShown);
}

void SingleInstanceTest::staleSocketDoesNotBlockTheNextStart()
{
    QTemporaryDir folder;
    QVERIFY(leaveDeadSocket(pathOf(folder) / SingleInstance::socketName));
    {
        // and the lock file of the instance that crashed
        InstanceLock crashed(pathOf(folder) / SingleInstance::lockName);
        // Held for this block only: leaving it releases the lock, as the end of a process would.
        QCOMPARE(crashed.state(), InstanceLock::State::Held);
    }
    SingleInstance first(pathOf(folder));
    QCOMPARE(first.claim(InstanceMessage::reopen()), SingleInstance::Role::Primary);
    int reopens = 0;
    connect(first.server(), &InstanceServer::received, this, [&](const InstanceMessage&) { ++reopens; });
    auto second = secondLaunch(pathOf(folder), InstanceMessage::reopen());
    QVERIFY(settled(second));
    QCOMPARE(second.get(), SingleInstance::Role::HandedOver);
    QCOMPARE(reopens, 1);
}

void SingleInstanceTest::garbageIsDroppedAndTheServerCarriesOn()
{
    QTemporaryDir folder;
    SingleInstance first(pathOf(folder));
    QCOMPARE(first.claim(InstanceMessage::reopen()), SingleInstance::Role::Primary);
    std::vector<InstanceMessage> messages;
    connect(first.server(), &InstanceServer::received, this,
            [&](const InstanceMessage& message) { messages.push_back(message); });

    const auto socketPath = QFile::decodeName(QByteArray::fromStdString((pathOf(folder) / SingleInstance::socketName).native()));
    // Has a thread of its own because the socket's waits block, and the server that must hang up
    // runs on this one.
    auto stranger = std::async(std::launch::async, [socketPath] {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET / HTTP/1.1\r\n\r\n");
        socket.waitForBytesWritten(5000);
        // The server hangs up without a word.
        while (socket.state() == QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            if (!socket.waitForReadyRead(5000))
                break;
        // True only for a silent hang-up: an answer would leave bytes to read, and a wait that ran
        // out would leave the socket connected.
        return socket.bytesAvailable() == 0 && socket.state() != QLocalSocket::ConnectedState;
    });
    QVERIFY(settled(stranger));
    QVERIFY(stranger.get());
    QVERIFY(messages.empty());

    // The same server has to serve a proper launch afterwards, and the count of one shows that the
    // garbage never came through as a message.
    auto second = secondLaunch(pathOf(folder), InstanceMessage::open({"/v/a.mp4"}));
    QVERIFY(settled(second));
    QCOMPARE(second.get(), SingleInstance::Role::HandedOver);
    QCOMPARE(messages.size(), std::size_t(1));
    QVERIFY(messages.front() == InstanceMessage::open({"/v/a.mp4"}));
}

// An instance that holds the lock but doesn't answer (hung while starting,
// or busy building its queue) keeps a later launch waiting as long as it
// lives: never a second instance beside it. Once it is gone the launch takes its place.
void SingleInstanceTest::laterLaunchWaitsWhileTheHolderLives()
{
    QTemporaryDir folder;
    // Takes the lock but offers no socket, which is how an instance looks that is alive and can't
    // answer.
    auto hung = std::make_unique<InstanceLock>(pathOf(folder) / SingleInstance::lockName);
    QCOMPARE(hung->state(), InstanceLock::State::Held);
    auto second = secondLaunch(pathOf(folder), InstanceMessage::open({"/v/a.mp4"}));
    // Half a second past the notice, to show that giving the notice doesn't end the wait.
    QTest::qWait(int(SingleInstance::noticeAfter.count()) + 500);
    QVERIFY(second.wait_for(0s) == std::future_status::timeout);
    // Releases the lock as the holder's end would. No server is there to take the message, so the
    // waiting launch becomes Primary itself.
    hung.reset();
    QVERIFY(settled(second));
    QCOMPARE(second.get(), SingleInstance::Role::Primary);
    // Without a folder there is no place for a lock or a socket, and the claim reports Alone.
    QCOMPARE(SingleInstance(std::nullopt).claim(InstanceMessage::reopen()), SingleInstance::Role::Alone);
}

// The real program as a file manager starts it while the running instance is
// busy: it says so on standard error, waits past the notice, and hands its
// files over once the instance answers.
void SingleInstanceTest::realSecondProcessWaitsForABusyInstance()
{
    QTemporaryDir folder;
    InstanceLock busy(pathOf(folder) / SingleInstance::lockName);
    QCOMPARE(busy.state(), InstanceLock::State::Held);
    QProcess second;
    // Starts from this process's variables, so the settings folder chosen in main() carries over.
    // The runtime folder is replaced because the program must meet the lock taken above.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TOVO_APP_BINARY), {QStringLiteral("/v/a.mp4")});
    QVERIFY(second.waitForStarted());
    QByteArray said;
    // The output may come in pieces, so it is gathered until the line is complete.
    QTRY_VERIFY_WITH_TIMEOUT((said += second.readAllStandardError()).contains("\n"), 30000);
    QCOMPARE(said, QByteArray("tovoextract: the running instance is busy; waiting for it to answer\n"));
    QCOMPARE(second.state(), QProcess::Running);

    InstanceServer server;
    std::vector<InstanceMessage> messages;
    connect(&server, &InstanceServer::received, this,
            [&](const InstanceMessage& message) { messages.push_back(message); });
    // Only now does a socket appear beside the lock, which has been held all along: to the waiting
    // program the busy instance has begun to answer.
    QVERIFY(server.listen(pathOf(folder) / SingleInstance::socketName));
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(messages.size(), std::size_t(1));
    QVERIFY(messages.front() == InstanceMessage::open({"/v/a.mp4"}));
    // Holds only what was written after the notice, which must not be repeated.
    QCOMPARE(second.readAllStandardError(), QByteArray());
}

void SingleInstanceTest::realSecondProcessHandsOverAndExits()
{
    QTemporaryDir folder;
    QTemporaryDir videos;
    AppHarness h;
    SingleInstance first(pathOf(folder));
    QCOMPARE(first.claim(InstanceMessage::reopen()), SingleInstance::Role::Primary);
    connect(first.server(), &InstanceServer::received, &h.app(), &AppDelegate::handOver);
    h.launch();

    QProcess second;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    // The name a.mp4 is relative to this folder. The second process has to make it absolute before
    // handing it over, since the first one runs in another folder.
    second.setWorkingDirectory(videos.path());
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(TOVO_APP_BINARY), {QStringLiteral("a.mp4"), videos.filePath("b.mov")});
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // One batch with both paths, in order. Neither file was created, so handing over doesn't
    // depend on their being there.
    QCOMPARE(h.received, (Batches{{pathOf(videos) / "a.mp4", pathOf(videos) / "b.mov"}}));
    QVERIFY(h.app().mainWindow()->isVisible());
}

void SingleInstanceTest::privateFolders_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("asLink");
    QTest::addColumn<bool>("isPrivate");
    QTest::newRow("owner only") << 0700 << false << true;
    QTest::newRow("readable by the group") << 0750 << false << false;
    QTest::newRow("writable by everyone") << 0777 << false << false;
    // The target would pass by itself; it is refused here because it is reached through a link.
    QTest::newRow("a link to a private folder") << 0700 << true << false;
}

void SingleInstanceTest::privateFolders()
{
    QFETCH(int, mode);
    QFETCH(bool, asLink);
    QFETCH(bool, isPrivate);
    QTemporaryDir base;
    const auto folder = pathOf(base) / "run";
    QVERIFY(::mkdir(folder.c_str(), 0700) == 0);
    // mkdir() drops the bits set in the umask, so with a umask of 022 a mode of 0777 would become
    // 0755; chmod() sets it exactly.
    QVERIFY(::chmod(folder.c_str(), mode_t(mode)) == 0);
    auto checked = folder;
    if (asLink) {
        checked = pathOf(base) / "link";
        std::filesystem::create_directory_symlink(folder, checked);
    }
    QCOMPARE(RuntimeFolder::isPrivate(checked), isPrivate);
}

void SingleInstanceTest::fallbackFolderIsMadePrivate()
{
    QTemporaryDir base;
    const auto made = RuntimeFolder::privateFolder(pathOf(base));
    QVERIFY(made);
    // For user 1000 the name is tovoextract-1000, so users who share the base folder don't share
    // this one.
    QCOMPARE(made->filename().native(), "tovoextract-" + std::to_string(::geteuid()));
    QVERIFY(RuntimeFolder::isPrivate(*made));
    // One that somebody else prepared, open to others, is not ours to trust.
    QVERIFY(::chmod(made->c_str(), 0777) == 0);
    // The folder from the first call still exists, now with mode 0777, and the call must return
    // nothing instead of handing it out again.
    QVERIFY(!RuntimeFolder::privateFolder(pathOf(base)));
}

TOVO_QTEST_MAIN(SingleInstanceTest)

#include "SingleInstanceTest.moc"
