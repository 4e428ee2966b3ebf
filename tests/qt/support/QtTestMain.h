#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

// Runs one QtTest class the way every desktop test runs: on the offscreen
// platform with a screen larger than the workspace window, with settings and
// the runtime folder (where the instance socket goes) in a folder of this run
// only, so that no test touches the user's and any number can run at once.
namespace QtTestMain {

template <typename Test>
int run(int argc, char** argv, void (*prepare)(QApplication&) = nullptr)
{
    QTemporaryDir home;
    if (!home.isValid())
        return EXIT_FAILURE;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));

    // The offscreen platform's own screen is smaller than the workspace
    // window, which would clamp where windows go.
    QFile screens(home.filePath("screens.json"));
    if (!screens.open(QIODevice::WriteOnly))
        return EXIT_FAILURE;
    screens.write(R"({"screens":[{"name":"test","x":0,"y":0,"width":1600,"height":1000,)"
                  R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TovoTests"));
    QCoreApplication::setApplicationName(QString::fromLatin1(Test::staticMetaObject.className()));
    if (prepare)
        prepare(application);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace QtTestMain

#define TOVO_QTEST_MAIN(Test)                                                                                          \
    int main(int argc, char** argv) { return QtTestMain::run<Test>(argc, argv); }
