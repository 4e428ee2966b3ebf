#pragma once

#include "QtTestMain.h"
#include "TovoTheme.h"

// For tests of what the user sees: the application's dark scheme on, as the
// application itself puts it on before its first window.
#define TOVO_THEMED_QTEST_MAIN(Test)                                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        return QtTestMain::run<Test>(argc, argv, [](QApplication& application) { TovoTheme::apply(application); });   \
    }
