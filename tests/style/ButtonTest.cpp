/*
 * Checks TovoButton from the outside: effective opacity, glow, size, font, and which clicks it
 * takes. Most tests build a Shown, which puts one button in a visible container, then change the
 * state of either and read the button back. Methods ending in _data fill a table, and Qt Test runs
 * the method of the same name once for each row. The button is built anew for each run, so no
 * state carries over between rows.
 */
#include "ThemedTestMain.h"
#include "TovoButton.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A button shown inside a container, so that tests can disable the container
// the way a screen disables a whole group.
struct Shown {
    QWidget container;
    // Created without a parent; adding it to the layout hands it to the container, whose
    // destructor then deletes it. Deleting it here as well would free it twice.
    TovoButton* button;

    explicit Shown(const QString& text, TovoButton::Kind kind = TovoButton::Secondary)
        : button(new TovoButton(text, kind))
    {
        auto* layout = new QVBoxLayout(&container);
        layout->addWidget(button);
        container.show();
        // Showing a window can finish asynchronously. Waiting for exposure means the layout has
        // run before a test reads sizes or computes click points.
        QVERIFY2(QTest::qWaitForWindowExposed(&container), "window not exposed");
    }
};

} // namespace

class ButtonTest : public QObject {
    Q_OBJECT

private slots:
    // Disabled wins over pressed, and the two don't multiply: a disabled, pressed button expects
    // 0.42, not 0.76 * 0.42 = 0.3192. The kind makes no difference, so each case is added for
    // both.
    void opacity_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("containerDisabled");
        QTest::addColumn<bool>("down");
        QTest::addColumn<qreal>("opacity");
        for (bool primary : {false, true}) {
            const QByteArray kind = primary ? "primary " : "secondary ";
            QTest::newRow(kind + "idle") << primary << false << false << false << 1.0;
            QTest::newRow(kind + "pressed") << primary << false << false << true << 0.76;
            QTest::newRow(kind + "disabled") << primary << true << false << false << 0.42;
            QTest::newRow(kind + "disabled and pressed") << primary << true << false << true << 0.42;
            QTest::newRow(kind + "in a disabled container") << primary << false << true << false << 0.42;
            QTest::newRow(kind + "pressed in a disabled container") << primary << false << true << true << 0.42;
        }
    }
    void opacity()
    {
        QFETCH(bool, primary);
        QFETCH(bool, disabled);
        QFETCH(bool, containerDisabled);
        QFETCH(bool, down);
        QFETCH(qreal, opacity);
        Shown shown("Open", primary ? TovoButton::Primary : TovoButton::Secondary);
        shown.button->setEnabled(!disabled);
        shown.container.setEnabled(!containerDisabled);
        // Sets the pressed state directly, without mouse events, which a disabled button would not
        // act on. That is what makes the disabled and pressed rows reachable.
        shown.button->setDown(down);
        QCOMPARE(shown.button->effectiveOpacity(), opacity);
        // Reads the value again through the meta-object. A misspelt or missing property would give
        // an invalid QVariant, which converts to 0 and matches no row.
        QCOMPARE(shown.button->property("effectiveOpacity").toReal(), opacity);
    }

    void glow_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("containerDisabled");
        QTest::addColumn<bool>("glow");
        QTest::newRow("primary") << true << false << true;
        QTest::newRow("primary in a disabled container") << true << true << false;
        QTest::newRow("secondary") << false << false << false;
        QTest::newRow("secondary in a disabled container") << false << true << false;
    }
    void glow()
    {
        QFETCH(bool, primary);
        QFETCH(bool, containerDisabled);
        QFETCH(bool, glow);
        Shown shown("Start Extraction", primary ? TovoButton::Primary : TovoButton::Secondary);
        shown.container.setEnabled(!containerDisabled);
        QCOMPARE(shown.button->hasGlow(), glow);
        shown.container.setEnabled(true);
        // With the container enabled again, the kind alone decides, so a primary button must
        // regain the glow it lost while disabled.
        QCOMPARE(shown.button->hasGlow(), primary);
    }

    void becomingPrimaryBringsTheGlow()
    {
        Shown shown("Done");
        QSignalSpy changes(shown.button, &TovoButton::primaryChanged);
        shown.button->setPrimary(true);
        // Repeats the current value on purpose: the signal reports changes, not calls, so the
        // count stays at 1 until the value goes back to false.
        shown.button->setPrimary(true);
        QCOMPARE(changes.count(), 1);
        QVERIFY(shown.button->hasGlow());
        shown.button->setPrimary(false);
        QVERIFY(!shown.button->hasGlow());
        QCOMPARE(changes.count(), 2);
    }

    void pressingShowsPressedOpacity()
    {
        Shown shown("Open", TovoButton::Primary);
        QSignalSpy clicks(shown.button, &TovoButton::clicked);
        QTest::mousePress(shown.button, Qt::LeftButton, {}, QPoint(3, 3));
        // Must be read between press and release, as the release brings the opacity back to 1.0.
        QCOMPARE(shown.button->effectiveOpacity(), 0.76);
        QTest::mouseRelease(shown.button, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(shown.button->effectiveOpacity(), 1.0);
        QCOMPARE(clicks.count(), 1);
    }

    void disabledContainerSwallowsPresses()
    {
        Shown shown("Open", TovoButton::Primary);
        shown.container.setEnabled(false);
        QSignalSpy clicks(shown.button, &TovoButton::clicked);
        QTest::mousePress(shown.button, Qt::LeftButton, {}, shown.button->rect().center());
        // This is 0.42 whether or not the button went down, so the click count below is what shows
        // that the press had no effect.
        QCOMPARE(shown.button->effectiveOpacity(), 0.42);
        QTest::mouseRelease(shown.button, Qt::LeftButton, {}, shown.button->rect().center());
        QCOMPARE(clicks.count(), 0);
    }

    void sizeKeepsPaddingAndHeight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "OK";
        QTest::newRow("empty") << "";
        QTest::newRow("open title") << QStringLiteral("Open Videos\u2026");
    }
    void sizeKeepsPaddingAndHeight()
    {
        QFETCH(QString, text);
        Shown shown(text);
        // Measured in the button's own font, so the limits follow the real text width: a 40 pixel
        // text needs a button at least 70 wide, and no text at all still needs 30.
        const int textWidth = QFontMetrics(shown.button->font()).horizontalAdvance(text);
        QVERIFY(shown.button->minimumSizeHint().width() >= textWidth + 30);
        QVERIFY(shown.button->width() >= textWidth + 30);
        QVERIFY(shown.button->height() >= 32);
        // Squeezed by its window, it still keeps its height.
        shown.container.resize(shown.container.width(), 10);
        QVERIFY(shown.button->height() >= 32);
    }

    void fontIsTwelvePixelSemibold()
    {
        const TovoButton button("Open");
        // QFont gives -1 here when its size was set in points, so this also requires a size set in
        // pixels.
        QCOMPARE(button.font().pixelSize(), 12);
        QCOMPARE(button.font().weight(), QFont::DemiBold);
    }

    void clickAnywhereInTheFrame_data()
    {
        QTest::addColumn<QPointF>("where"); // fraction of the frame
        QTest::newRow("centre") << QPointF(0.5, 0.5);
        QTest::newRow("leading padding") << QPointF(0.02, 0.5);
        QTest::newRow("trailing padding") << QPointF(0.98, 0.5);
        QTest::newRow("top-left corner") << QPointF(0, 0);
        // Just under 1, because the far edge is outside the widget: on a button 100 wide, 0.999
        // gives x = 99, the last pixel, while 1.0 would give 100.
        QTest::newRow("bottom-right corner") << QPointF(0.999, 0.999);
        QTest::newRow("above the text") << QPointF(0.5, 0.05);
    }
    void clickAnywhereInTheFrame()
    {
        QFETCH(QPointF, where);
        Shown shown("OK");
        QSignalSpy clicks(shown.button, &TovoButton::clicked);
        const QPoint point(int(where.x() * shown.button->width()), int(where.y() * shown.button->height()));
        QTest::mouseClick(shown.button, Qt::LeftButton, {}, point);
        QCOMPARE(clicks.count(), 1);
    }
};

TOVO_THEMED_QTEST_MAIN(ButtonTest)

#include "ButtonTest.moc"
