/*
 * Puts each window into a fixed state, waits until it is exposed, then grabs its pixels and passes
 * them to Screenshots::save under the "welcome" group. Apart from that save succeeding, nothing
 * about the look is asserted.
 */
#include "Screenshots.h"
#include "ThemedTestMain.h"
#include "AboutWindow.h"
#include "ScriptedDesktop.h"
#include "WelcomeState.h"
#include "WelcomeView.h"

#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QUrl>

// Renders the welcome and about windows to PNG files for a person to look at.
class WelcomeScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    // A skip raised in initTestCase makes Qt Test skip the other tests of the class as well.
    void initTestCase() { TOVO_SKIP_UNLESS_SCREENSHOTS(); }

    void welcome_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("dragging");
        // Row names double as picture names through currentDataTag, so renaming a row renames its
        // screenshot.
        QTest::newRow("welcome-starting") << false << false;
        QTest::newRow("welcome-ready") << true << false;
        QTest::newRow("welcome-dragging") << true << true;
    }
    void welcome()
    {
        QFETCH(bool, ready);
        QFETCH(bool, dragging);
        WelcomeState state;
        state.setReady(ready);
        ScriptedDesktop desktop;
        WelcomeView view(state, desktop, QStringLiteral("1.1"), [] {}, [] {}, [](auto) {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/videos/a.mp4"))});
        // No leave event follows, so the hover state is still in place when the picture is taken.
        QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        if (dragging)
            QCoreApplication::sendEvent(&view, &enter);
        save(QTest::currentDataTag(), view);
    }

    void about()
    {
        ScriptedDesktop desktop;
        AboutWindow window(desktop);
        window.showAbout();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        save("about", window);
    }

private:
    static void save(const char* name, QWidget& widget)
    {
        QVERIFY(Screenshots::save("welcome", QLatin1String(name), widget.grab()));
    }
};

TOVO_THEMED_QTEST_MAIN(WelcomeScreenshotTest)

#include "WelcomeScreenshotTest.moc"
