/*
 * Runs three test suites under one QApplication and returns their failures added up.
 */
#include "WorkspaceTests.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    for (auto run : {runMediaDropTest, runWorkspaceViewTest, runWorkspaceScreenshotTest})
        failures += run(argc, argv);
    return failures;
}
