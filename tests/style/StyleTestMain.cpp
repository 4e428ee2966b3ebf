/*
 * Runs the test classes in turn under one QApplication and returns their summed results.
 */
#include "StyleTests.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    for (auto run : {runPaletteTest, runButtonTest, runControlsTest, runScreenshotTest})
        failures += run(argc, argv);
    return failures;
}
