/*
 * Drives a real about window through Qt Test and checks how it opens, closes and comes back, where
 * the focus lands and what its labels and link hold. Each test builds its own ScriptedDesktop
 * first and the window second, so the window is destroyed before the desktop it was given. The
 * desktop supplies the version and records the web addresses asked for, which lets a click be
 * checked without a browser. Tests that rely on focus or keys wait for activation, because the
 * window system grants it some time after showing.
 */
#include "ThemedTestMain.h"
#include "AboutWindow.h"
#include "ScriptedDesktop.h"
#include "TovoButton.h"
#include "TovoWebsiteLink.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

class AboutWindowTest : public QObject {
    Q_OBJECT

private slots:
    void showingTwiceKeepsOneWindow()
    {
        ScriptedDesktop desktop;
        AboutWindow about(desktop);
        about.showAbout();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QCOMPARE(about.windowTitle(), QStringLiteral("About TovoExtract"));
        QCOMPARE(about.size(), QSize(730, 392));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The content is centred: the frame is not known before the window first shows.
        QCOMPARE(about.geometry().center(), screen.center());

        // Where the user moved it is where it comes back; it is centred once.
        about.move(about.pos() + QPoint(-40, 25));
        // Read back after the move instead of computed, so the check still holds if the platform
        // adjusts the requested position.
        const QPoint moved = about.pos();
        about.showAbout();
        QCOMPARE(about.pos(), moved);
        QCOMPARE(visibleAboutWindows(), 1);
        QVERIFY(about.isActiveWindow());
    }

    // Each time it opens the focus is on Done, not on the link before it.
    void opensWithTheFocusOnDone()
    {
        ScriptedDesktop desktop;
        AboutWindow about(desktop);
        // The second round is the real check: Tab has moved the focus off Done before the close,
        // so a window that merely kept its last focus would fail here.
        for (int shown = 0; shown < 2; ++shown) {
            about.showAbout();
            QVERIFY(QTest::qWaitForWindowActive(&about));
            QCOMPARE(QApplication::focusWidget(), about.doneButton());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != about.doneButton());
            about.close();
        }
    }

    void doneClosesAndTheSameWindowComesBack_data()
    {
        QTest::addColumn<int>("key"); // 0: click "Done"
        QTest::newRow("done button") << 0;
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter);
        QTest::newRow("escape") << int(Qt::Key_Escape);
    }
    void doneClosesAndTheSameWindowComesBack()
    {
        QFETCH(int, key);
        ScriptedDesktop desktop;
        AboutWindow about(desktop);
        about.showAbout();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QCOMPARE(about.doneButton()->text(), QStringLiteral("Done"));
        QVERIFY(about.doneButton()->isPrimary());

        // Keys go to the window itself, not to the button, so closing must work without Done being
        // the receiver of the event.
        if (key == 0)
            QTest::mouseClick(about.doneButton(), Qt::LeftButton);
        else
            QTest::keyClick(&about, Qt::Key(key));
        // Checked without waiting, so the window has to be hidden by the time the event has been
        // handled.
        QVERIFY(!about.isVisible());

        about.showAbout();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QCOMPARE(visibleAboutWindows(), 1);
        QCOMPARE(about.versionText(), QStringLiteral("1.1"));
    }

    void showsTaglineVersionAndLink()
    {
        ScriptedDesktop desktop;
        // Differs from the 1.1 seen when no version is set, which proves that the text comes from
        // the desktop.
        desktop.version = "2.4.1";
        AboutWindow about(desktop);
        about.showAbout();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.versionText(), QStringLiteral("2.4.1"));
        QVERIFY(labelWithText(about, QStringLiteral("Pull audio from video.")));
        QVERIFY(labelWithText(about, QStringLiteral("VERSION")));
        // One label has to hold both sentences, but other text or markup around them is allowed.
        bool offline = false;
        for (QLabel* label : about.findChildren<QLabel*>())
            offline = offline
                      || (label->text().contains(QStringLiteral("Works completely offline."))
                          && label->text().contains(QStringLiteral("Your files never leave your computer.")));
        QVERIFY(offline);

        TovoWebsiteLink* link = about.websiteLink();
        QVERIFY(link->isVisible());
        QCOMPARE(link->leading(), QStringLiteral("Visit "));
        QCOMPARE(link->trailing(), QStringLiteral(" to discover more free and paid creative software."));
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, 4));
        // Comparing the whole list also catches a click that opens the address twice.
        QCOMPARE(desktop.webAddresses, std::vector<std::string>{"https://tovotools.com"});
        QVERIFY(about.isVisible());
    }

private:
    // Hidden windows stay in the list of top-level widgets, so each one is tested for visibility
    // and adds 0 or 1 to the sum.
    static int visibleAboutWindows()
    {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += qobject_cast<AboutWindow*>(window) && window->isVisible();
        return count;
    }
    // Matches visible labels only, so the window must be shown before this is called.
    static QLabel* labelWithText(const QWidget& window, const QString& text)
    {
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->text() == text && label->isVisible())
                return label;
        return nullptr;
    }
};

TOVO_THEMED_QTEST_MAIN(AboutWindowTest)

#include "AboutWindowTest.moc"
