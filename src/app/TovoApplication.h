#pragma once

#include <QString>

class QApplication;

// The program's entry: makes the application object, decides whether this
// launch serves the user or hands its files to the instance that already
// does, and runs the event loop.
class TovoApplication {
public:
    TovoApplication() = delete;

    static int main(int argc, char** argv);

    // Names, version and icon, so that the settings, the window manager and
    // the about window find them, and the dark scheme for everything Qt draws.
    static void configure(QApplication& application);
};
