#include "AppTests.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Settings and instance sockets go to folders of this run only, never the user's.
    QTemporaryDir home;
    if (!home.isValid())
        return EXIT_FAILURE;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));

    // A screen larger than the workspace window, so placement is not clamped
    // by the offscreen platform's small default screen.
    QFile screens(home.filePath("screens.json"));
    if (!screens.open(QIODevice::WriteOnly))
        return EXIT_FAILURE;
    screens.write(R"({"screens":[{"name":"test","x":0,"y":0,"width":1600,"height":1000,)"
                  R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TovoAppTests"));
    QApplication::setApplicationName(QStringLiteral("tovo_app_tests"));
    int failures = 0;
    for (auto run : {runAppDelegateTest, runAppMenusTest, runInstanceMessageTest, runSingleInstanceTest,
                     runLaunchArgumentsTest})
        failures += run(argc, argv);
    return failures;
}
