#include "WelcomeTests.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The website links read their address from the settings; keep those of
    // the tests away from the user's own, and empty so the defaults apply.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid())
        return 1;
    QCoreApplication::setOrganizationName(QStringLiteral("TovoWelcomeTests"));
    QCoreApplication::setApplicationName(QStringLiteral("tovo_welcome_tests"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    int failures = 0;
    for (auto run : {runWelcomeViewTest, runAboutWindowTest, runScreenshotTest})
        failures += run(argc, argv);
    return failures;
}
