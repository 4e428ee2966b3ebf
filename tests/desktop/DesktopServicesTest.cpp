/*
 * Checks how the program deals with the Linux desktop: which videos its file filters take, how
 * saved files are shown, what the folder chooser answers and which web addresses are opened. Tests
 * that might open something build the services with callbacks that record into the fixture's
 * lists, then compare those lists. A private D-Bus daemon, started before the first test and
 * stopped after the last, serves the file manager tests, which are skipped without it. A method
 * ending in _data fills the table for the method it is named after, which then runs once a row
 * with the records cleared in between.
 */
#include "platform/desktop/FolderPanel.h"
#include "platform/desktop/QtDesktopServices.h"
#include "QtTestMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using desktop::QtDesktopServices;

namespace {

// Goes through the file system's byte encoding, because a path on Linux is a string of bytes.
std::filesystem::path toPath(const QString& text)
{
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

std::vector<std::filesystem::path> toPaths(const QStringList& texts)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& text : texts)
        paths.push_back(toPath(text));
    return paths;
}

// The patterns inside "Name (*.a *.b)", matched the way the file choosers do
// on Linux: as case-sensitive wildcards.
bool filterAccepts(const std::string& filter, const QString& fileName)
{
    const QString text = QString::fromStdString(filter);
    // Looks for the last parentheses, so a pair inside the filter's name does no harm.
    const auto open = text.lastIndexOf(u'(');
    const auto close = text.lastIndexOf(u')');
    if (open < 0 || close < open)
        return false;
    // For "Name (*.a *.b)" open is 5 and close is 13, so mid(6, 7) gives "*.a *.b", which splits
    // into two patterns.
    const QStringList patterns = text.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
    // The converted wildcard is anchored at both ends, so "*.mp4" doesn't accept "clip.mp4.txt".
    // Case counts, so a filter has to spell out each upper-case and mixed form it wants to accept.
    for (const auto& pattern : patterns)
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(fileName).hasMatch())
            return true;
    return false;
}

} // namespace

// Answers ShowItems on the test's private bus as a file manager would.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry for each call, so its size tells how often the file manager was asked.
    QList<QStringList> shown;

public slots:
    // The name and parameter types form the D-Bus method, a string list and a string, so changing
    // them would keep the caller from finding it.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

// Qt Test runs the private slots as tests, in the order they are declared. Helpers and shared
// state therefore stay in the plain private part above them.
class DesktopServicesTest : public QObject {
    Q_OBJECT

    // A bus of the test's own, with no activatable services, so reveal() can
    // never reach, or start, the user's real file manager.
    QTemporaryDir busFolder;
    QProcess busDaemon;
    // Stays empty when no bus could be started; the tests that need one skip on that.
    QString busAddress;

    QStringList opened;
    bool opening = true; // what the recording opener answers
    QStringList alerts;

    // The callbacks hold a pointer to this fixture and write into its lists, so services made from
    // these options must not outlive it.
    QtDesktopServices::Options recordingOptions(const QString& sessionBusAddress)
    {
        QtDesktopServices::Options options;
        options.openUrl = [this](const std::string& url) {
            opened << QString::fromStdString(url);
            return opening;
        };
        options.alert = [this](const std::string& text) { alerts << QString::fromStdString(text); };
        options.sessionBusAddress = sessionBusAddress.toStdString();
        return options;
    }

    // Returns null until a message box is on screen, so callers have to poll it.
    static QMessageBox* findAlert()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        return nullptr;
    }

private slots:
    // Runs once, before the other tests. Without dbus-daemon it returns early and leaves
    // busAddress empty, which skips the bus tests instead of failing them.
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !busFolder.isValid())
            return;
        const QString config = busFolder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // No <servicedir>: nothing can be activated on this bus.
        file.write("<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:path="
                   + QFile::encodeName(busFolder.filePath(QStringLiteral("bus")))
                   + "</listen>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        // The daemon reads the file as it starts, so the text must be flushed to disk first.
        file.close();
        // --nofork keeps the daemon a direct child, so that terminate reaches it, and
        // --print-address=1 makes it write its address to standard output.
        busDaemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1")});
        // Waiting for that line also waits until the bus can be reached. The line ends in a
        // newline, which trimmed removes.
        if (busDaemon.waitForStarted() && busDaemon.waitForReadyRead(10000))
            busAddress = QString::fromUtf8(busDaemon.readLine()).trimmed();
    }

    // Asks the daemon to end, and kills it if it hasn't after five seconds. The last wait makes
    // sure it is gone before its folder is removed with the fixture.
    void cleanupTestCase()
    {
        if (busDaemon.state() != QProcess::NotRunning) {
            busDaemon.terminate();
            if (!busDaemon.waitForFinished(5000))
                busDaemon.kill();
            busDaemon.waitForFinished(5000);
        }
    }

    // Runs before each test and each table row. The opener's answer is reset too, since one test
    // makes it refuse.
    void init()
    {
        opened.clear();
        opening = true;
        alerts.clear();
    }

    void videoTypesInOrder()
    {
        QStringList seen;
        // Joins the three fields so that one comparison covers the names, MIME types, extensions
        // and their order, which the filter numbers in the next table rely on.
        for (const auto& type : desktop::videoTypes())
            seen << QString::fromStdString(type.name + " | " + type.mimeType + " | " + type.extension);
        QCOMPARE(seen, QStringList({"MPEG-4 movie | video/mp4 | mp4", "QuickTime movie | video/quicktime | mov",
                                    "M4V video | video/x-m4v | m4v"}));
    }

    void videoNameFilters_data()
    {
        // Column names and types must match the QFETCH lines of the test, which look them up at
        // run time.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("accepted");

        // 0 is the default filter, 1-3 follow videoTypes(); nothing offers other files.
        QTest::newRow("videos: mp4") << 0 << "clip.mp4" << true;
        QTest::newRow("videos: upper-case MOV") << 0 << "HOLIDAY.MOV" << true;
        QTest::newRow("videos: m4v") << 0 << "show.m4v" << true;
        QTest::newRow("videos: upper-case M4V") << 0 << "SHOW.M4V" << true;
        QTest::newRow("videos: mixed-case Mp4") << 0 << "clip.Mp4" << true;
        QTest::newRow("videos: mixed-case mOv") << 0 << "clip.mOv" << true;
        QTest::newRow("videos: audio is not a video") << 0 << "song.m4a" << false;
        QTest::newRow("videos: extension must end the name") << 0 << "clip.mp4.txt" << false;
        QTest::newRow("MPEG-4: upper-case") << 1 << "CLIP.MP4" << true;
        QTest::newRow("MPEG-4: not QuickTime") << 1 << "clip.mov" << false;
        QTest::newRow("QuickTime: mov") << 2 << "clip.mov" << true;
        QTest::newRow("M4V: upper-case") << 3 << "CLIP.M4V" << true;
        QTest::newRow("M4V: mixed case") << 3 << "clip.m4V" << true;
        QTest::newRow("videos: no other files") << 0 << "notes.txt" << false;
    }

    void videoNameFilters()
    {
        QFETCH(int, filter);
        QFETCH(QString, fileName);
        QFETCH(bool, accepted);

        const auto filters = desktop::videoNameFilters();
        // One filter for all videos and one for each type. A failed comparison leaves the test
        // here, before the indexing below could run out of range.
        QCOMPARE(filters.size(), desktop::videoTypes().size() + 1);
        // Filter 2, for example, belongs to videoTypes()[1] and must start with "QuickTime movie
        // (". Filter 0 has no type of its own, so its name isn't checked.
        if (filter >= 1 && filter <= 3)
            QVERIFY(filters[filter].starts_with(desktop::videoTypes()[filter - 1].name + " ("));
        QCOMPARE(filterAccepts(filters[filter], fileName), accepted);
    }

    void isWritableFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("writable");

        QTest::newRow("writable folder") << "writable" << true;
        QTest::newRow("missing folder") << "missing" << false;
        QTest::newRow("regular file") << "file" << false;
        QTest::newRow("read-only folder") << "read-only" << false;
    }

    void isWritableFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, writable);

        if (kind == u"read-only" && ::geteuid() == 0)
            QSKIP("permission bits do not bind root, so a read-only folder stays writable");
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Only a path so far. The "missing" row leaves it that way, and the others create a folder
        // or a file there.
        const QString target = temp.filePath(QStringLiteral("target"));
        if (kind == u"writable" || kind == u"read-only")
            QVERIFY(QDir().mkdir(target));
        // 0555 lets everyone read and enter the folder but nobody write to it, root excepted.
        if (kind == u"read-only")
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0555), 0);
        if (kind == u"file") {
            QFile file(target);
            // Opening for writing is what creates the file; it stays empty.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QtDesktopServices services;
        QCOMPARE(services.isWritableFolder(toPath(target)), writable);
    }

    void fileManagerUris_data()
    {
        // Byte arrays, because a path need not be valid text: \xff\xfe would not survive a trip
        // through QString.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("uri");

        QTest::newRow("plain") << QByteArray("/home/ana/Music/song.m4a")
                               << QByteArray("file:///home/ana/Music/song.m4a");
        QTest::newRow("spaces") << QByteArray("/home/ana/My Music/a song.m4a")
                                << QByteArray("file:///home/ana/My%20Music/a%20song.m4a");
        QTest::newRow("non-ASCII") << QByteArray("/home/ana/caf\xc3\xa9.m4a")
                                   << QByteArray("file:///home/ana/caf%C3%A9.m4a");
        QTest::newRow("not UTF-8") << QByteArray("/home/ana/\xff\xfe.m4a") << QByteArray("file:///home/ana/%FF%FE.m4a");
        // A raw # or ? would end the path and start a fragment or query, and a raw % would read as
        // an escape. So "50% #1?" becomes "50%25%20%231%3F".
        QTest::newRow("URL delimiters") << QByteArray("/home/ana/50% #1?.m4a")
                                        << QByteArray("file:///home/ana/50%25%20%231%3F.m4a");
    }

    void fileManagerUris()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, uri);

        const auto uris = desktop::fileManagerUris({std::filesystem::path(path.toStdString())});
        QCOMPARE(uris.size(), 1u);
        QCOMPARE(QByteArray::fromStdString(uris.front()), uri);
    }

    void foldersToOpen_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");

        QTest::newRow("one folder") << QStringList{"/a/x.m4a", "/a/y.m4a"} << QStringList{"/a"};
        // The folder of the first file comes first, without sorting, and its second file adds
        // nothing.
        QTest::newRow("first-seen order") << QStringList{"/b/1.m4a", "/a/2.m4a", "/b/3.m4a"}
                                          << QStringList{"/b", "/a"};
        // A folder inside another one still gets its own entry.
        QTest::newRow("nested folders are distinct") << QStringList{"/a/1.m4a", "/a/sub/2.m4a"}
                                                     << QStringList{"/a", "/a/sub"};
    }

    void foldersToOpen()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);

        QStringList found;
        for (const auto& folder : desktop::foldersToOpen(toPaths(files)))
            found << QFile::decodeName(QByteArray::fromStdString(folder.native()));
        QCOMPARE(found, folders);
    }

    void revealWithoutSessionBusOpensFolders()
    {
        // Nothing listens at this path, so connecting to the bus fails and the folders have to be
        // opened instead.
        QtDesktopServices services(recordingOptions(
            QStringLiteral("unix:path=") + busFolder.filePath(QStringLiteral("no-bus-here"))));
        services.reveal(toPaths({"/b/My Songs/1.m4a", "/a/2.m4a", "/b/My Songs/3.m4a"}));
        // Polls while events are handled, since the fallback need not have run when reveal
        // returns. Three files in two folders give two addresses, in first-seen order.
        QTRY_COMPARE(opened, QStringList({"file:///b/My%20Songs", "file:///a"}));
    }

    // Neither a file manager nor an opener: the person still learns where the files went.
    void revealSaysWhereTheFilesAreWhenNothingOpens()
    {
        // Makes the recording opener report failure for every folder.
        opening = false;
        QtDesktopServices services(recordingOptions(
            QStringLiteral("unix:path=") + busFolder.filePath(QStringLiteral("no-bus-here"))));
        services.reveal(toPaths({"/b/My Songs/1.m4a", "/a/2.m4a"}));
        QTRY_COMPARE(alerts.size(), 1);
        // One alert names both folders, as plain paths a person can read and not as escaped
        // addresses.
        QCOMPARE(alerts.front(), "No file manager could show the files. They are in:\n/b/My Songs\n/a");
        // Each folder was tried, so the first refusal didn't end the attempts.
        QCOMPARE(opened.size(), 2);

        // The desktop's own alert lets the folders be selected and copied.
        auto options = recordingOptions(QStringLiteral("unix:path=") + busFolder.filePath(QStringLiteral("no-bus-here")));
        // With no callback set, the services show a message box of their own.
        options.alert = {};
        QtDesktopServices plain(options);
        plain.reveal(toPaths({"/a/2.m4a"}));
        QMessageBox* box = nullptr;
        // The macro evaluates its expression again on each try, so the assignment inside it leaves
        // the found box in the variable.
        QTRY_VERIFY((box = findAlert()));
        QVERIFY(box->text().endsWith("\n/a"));
        QCOMPARE(box->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // init resets the records but closes no windows, so the box has to be closed here.
        box->close();
    }

    // A panel with a message shows it inside, above the chooser, and starts
    // where it was asked to; without one it is the plain chooser.
    void folderPanelShowsItsMessage()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString start = temp.filePath(QStringLiteral("videos"));
        const QString chosen = temp.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkdir(start) && QDir().mkdir(chosen));

        QString shownMessage;
        QString shownFolder;
        bool readOnly = false;
        // chooseFolder doesn't return until the panel is closed, so the panel is examined from a
        // timer that fires while it is open. Capturing locals by reference works because this
        // happens before they go out of scope. If there is no panel, they keep their initial
        // values and the checks below fail.
        QTimer::singleShot(0, [&] {
            auto* panel = qobject_cast<desktop::FolderPanel*>(QApplication::activeModalWidget());
            if (!panel)
                return;
            // A label that has its text but is hidden counts as no message.
            shownMessage = panel->message()->isVisible() ? panel->message()->text() : QString();
            shownFolder = panel->chooser()->directory().absolutePath();
            readOnly = panel->chooser()->testOption(QFileDialog::ReadOnly);
            panel->chooser()->selectFile(chosen);
            // Called by name through the meta-object, since accept is protected in QFileDialog.
            QMetaObject::invokeMethod(panel->chooser(), "accept");
        });
        // Should the panel not be found, nothing would close it but this.
        QTimer::singleShot(5000, [] {
            if (auto* modal = QApplication::activeModalWidget())
                modal->close();
        });
        QtDesktopServices services(recordingOptions({}));
        const auto answer = services.chooseFolder({toPath(start), "Choose a folder the files can go to.", false});

        QCOMPARE(shownMessage, "Choose a folder the files can go to.");
        QCOMPARE(shownFolder, start);
        QVERIFY(readOnly);
        QVERIFY(answer.confirmed);
        QCOMPARE(answer.paths, std::vector{toPath(chosen)});
    }

    void revealOpensFoldersWhenNoFileManagerAnswers()
    {
        if (busAddress.isEmpty())
            QSKIP("no dbus-daemon to run a private bus");
        // The bus works here, but nobody owns the file manager's name on it. The call itself
        // fails, and that must lead to the folders as well.
        QtDesktopServices services(recordingOptions(busAddress));
        services.reveal(toPaths({"/a/1.m4a", "/b/2.m4a"}));
        QTRY_COMPARE(opened, QStringList({"file:///a", "file:///b"}));
    }

    void revealAsksFileManagerOnceForAllFiles()
    {
        if (busAddress.isEmpty())
            QSKIP("no dbus-daemon to run a private bus");
        const QString name = QStringLiteral("fake-file-manager");
        // Declared before the connection, the fake manager and the services, so it runs after they
        // are destroyed, and also when a check leaves the test early.
        auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(name); });
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
        QVERIFY(bus.isConnected());
        FakeFileManager fileManager;
        // The object is registered before the service name, so whoever finds the name finds an
        // object that answers.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        QtDesktopServices services(recordingOptions(busAddress));
        services.reveal(toPaths({"/a/1.m4a", "/b/two words.m4a"}));

        // Waiting also runs the event loop that delivers the call to the fake. One entry with both
        // files means a single request, even though the files are in different folders.
        QTRY_COMPARE(fileManager.shown.size(), 1);
        QCOMPARE(fileManager.shown.front(), QStringList({"file:///a/1.m4a", "file:///b/two%20words.m4a"}));
        // The reply reaches the services shortly after the call; had it been
        // taken for a failure, the folders would open as well.
        QTest::qWait(200);
        QVERIFY(opened.isEmpty());
    }

    void openWebAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");

        QTest::newRow("https") << "https://example.com/help" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.COM/" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("mail") << "mailto:ana@example.com" << false;
        QTest::newRow("other protocol") << "ftp://example.com" << false;
        QTest::newRow("no scheme") << "example.com" << false;
        // The scheme alone is not enough: an address also needs a host.
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("empty") << "" << false;
    }

    void openWebAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);

        QtDesktopServices services(recordingOptions({}));
        services.openWebAddress(address.toStdString());
        // The fetched bool hides the member of the same name, hence this->. An accepted address
        // must reach the opener exactly as it was given, with the upper-case one unchanged.
        QCOMPARE(this->opened, opened ? QStringList{address} : QStringList{});
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the application's") << "7.2" << "7.2";
        QTest::newRow("the build's when the application has none") << "" << TOVO_EXPECTED_VERSION;
    }
    void versionText()
    {
        QFETCH(QString, application);
        QFETCH(QString, shown);
        // The application's version is shared by the whole process, so it is cleared again even
        // when the comparison fails and leaves the test.
        auto restore = qScopeGuard([] { QCoreApplication::setApplicationVersion({}); });
        QCoreApplication::setApplicationVersion(application);
        QtDesktopServices services;
        QCOMPARE(QString::fromStdString(services.versionText()), shown);
    }
};

// The .moc file is included below because classes with Q_OBJECT are defined in this source file
// and not in a header.
TOVO_QTEST_MAIN(DesktopServicesTest)
#include "DesktopServicesTest.moc"
