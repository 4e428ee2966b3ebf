#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QTest>

// Pictures of the screens for a person to hold beside the design. They check
// nothing, so they are written only when asked for (TOVO_SCREENSHOTS=1), into
// the build tree's screenshots folder; what a picture must show is tested
// where the widget is.
namespace Screenshots {

inline bool wanted()
{
    return qEnvironmentVariable("TOVO_SCREENSHOTS") == QLatin1String("1");
}

inline QString folder(const QString& area)
{
    return QStringLiteral(TOVO_SCREENSHOT_DIR "/") + area;
}

inline bool save(const QString& area, const QString& name, const QPixmap& picture)
{
    return QDir().mkpath(folder(area)) && picture.save(folder(area) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace Screenshots

// For the first line of a screenshot test's initTestCase() or of a single test function.
#define TOVO_SKIP_UNLESS_SCREENSHOTS()                                                                                 \
    do {                                                                                                               \
        if (!Screenshots::wanted())                                                                                    \
            QSKIP("set TOVO_SCREENSHOTS=1 to write screenshots");                                                      \
    } while (false)
