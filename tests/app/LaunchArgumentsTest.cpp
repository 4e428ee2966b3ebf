/*
 * Checks which command line arguments count as files and what paths they become, with /work as the
 * working folder.
 */
#include "LaunchArguments.h"
#include "QtTestMain.h"

#include <QTest>

using Paths = std::vector<std::filesystem::path>;
using Arguments = std::vector<std::string>;

class LaunchArgumentsTest : public QObject {
    Q_OBJECT

private slots:
    void files_data();
    void files();
};

void LaunchArgumentsTest::files_data()
{
    QTest::addColumn<Arguments>("arguments");
    QTest::addColumn<Paths>("files");
    QTest::newRow("none") << Arguments{} << Paths{};
    QTest::newRow("absolute, in order") << Arguments{"/v/b.mov", "/v/a.mp4"} << Paths{"/v/b.mov", "/v/a.mp4"};
    QTest::newRow("relative to the working folder") << Arguments{"a.mp4", "sub/b.mov"}
                                                   << Paths{"/work/a.mp4", "/work/sub/b.mov"};
    QTest::newRow("names that are not UTF-8") << Arguments{"/v/\xff\xfe.mp4"} << Paths{"/v/\xff\xfe.mp4"};
    // %20 becomes a space and %C3%A9 the two bytes c3 a9; a URI that names localhost is a local
    // file like one without a host.
    QTest::newRow("file URIs") << Arguments{"file:///v/my%20clip.mp4", "file://localhost/v/%C3%A9.mov"}
                               << Paths{"/v/my clip.mp4", "/v/\xc3\xa9.mov"};
    QTest::newRow("a URI of another host") << Arguments{"file://elsewhere/v/a.mp4"} << Paths{};
    QTest::newRow("options are not files") << Arguments{"--verbose", "/v/a.mp4", ""} << Paths{"/v/a.mp4"};
    // The first -- ends the options, so -a.mp4 and the second -- are file names.
    QTest::newRow("after --, everything is") << Arguments{"--", "-a.mp4", "--"}
                                             << Paths{"/work/-a.mp4", "/work/--"};
}

void LaunchArgumentsTest::files()
{
    QFETCH(Arguments, arguments);
    QFETCH(Paths, files);
    // The first entry is the program's name and must not come back as a file. The others point
    // into the strings of arguments, which have to stay unchanged until the call is done.
    std::vector<char*> argv{const_cast<char*>("tovoextract")};
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    QCOMPARE(LaunchArguments::files(int(argv.size()), argv.data(), "/work"), files);
}

TOVO_QTEST_MAIN(LaunchArgumentsTest)

#include "LaunchArgumentsTest.moc"
