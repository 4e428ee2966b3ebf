/*
 * Drives the card, the drop zone, the website link and the focus ring as live widgets, and checks
 * them through their getters, signals, accessibility interfaces and, for the ring, drawn pixels.
 * Settings are shared state: initTestCase points QSettings at a temporary directory and init
 * empties it before each run, so a link test that needs a host or address stores it before
 * building the link. The focus ring table holds functions instead of plain values; each one moves
 * the focus its own way, and one common test method then checks the result.
 */
#include "ThemedTestMain.h"
#include "FocusRing.h"
#include "TovoButton.h"
#include "TovoCard.h"
#include "TovoWebsiteLink.h"
#include "WorkspaceDropZone.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Keep the website settings of these tests away from the user's own.
        QVERIFY(settingsDir_.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("TovoStyleTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tovo_style_tests"));
        // QSettings objects built without arguments use the default format. It has to be the INI
        // format, since setPath has no effect on the native format on Windows and macOS.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        // Must come before the first QSettings object, because objects that already exist keep
        // their old path.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }
    // Qt Test calls this before each test and each data row, so a host or address stored by one
    // run can't leak into the next.
    void init() { QSettings().clear(); }

    void cardPadsItsContent_data()
    {
        QTest::addColumn<int>("padding");
        // Not a real padding: a negative value tells the test to call tovoCard without that
        // argument and to expect the default of 14.
        QTest::newRow("default") << -1;
        QTest::newRow("tight") << 0;
        QTest::newRow("job row") << 10;
        QTest::newRow("about card") << 23;
    }
    void cardPadsItsContent()
    {
        QFETCH(int, padding);
        QWidget window;
        auto* content = new QWidget(&window);
        content->setFixedSize(120, 40);
        TovoCard* card = padding < 0 ? tovoCard(content) : tovoCard(content, padding);
        const int expected = padding < 0 ? 14 : padding;
        // The card takes the content's old place in the window, so the window owns it and destroys
        // it; the test deletes nothing.
        QCOMPARE(card->parentWidget(), &window);
        QCOMPARE(card->padding(), expected);
        // Nothing is shown here, so this is what makes the layout run. Without it the geometry
        // below would not be settled yet.
        card->adjustSize();
        QCOMPARE(content->geometry(), QRect(expected, expected, 120, 40));
        // The padding counts on both sides: the default of 14 turns 120 x 40 into 148 x 68, and 10
        // gives 140 x 60.
        QCOMPARE(card->size(), QSize(120 + 2 * expected, 40 + 2 * expected));
    }

    void cardPaddingCanChange()
    {
        TovoCard card;
        QSignalSpy changes(&card, &TovoCard::paddingChanged);
        // 14 is already the default, so setting it must not emit a change.
        card.setPadding(14);
        QCOMPARE(changes.count(), 0);
        card.setPadding(10);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(card.contentLayout()->contentsMargins(), QMargins(10, 10, 10, 10));
    }

    void dropZoneOpenButton()
    {
        WorkspaceDropZone zone("Drop videos here", "MP4, MOV and M4V", QStringLiteral("Open Videos\u2026"));
        zone.resize(600, 400);
        zone.show();
        QSignalSpy opens(&zone, &WorkspaceDropZone::openRequested);
        TovoButton* button = zone.openButton();
        QCOMPARE(button->text(), QStringLiteral("Open Videos\u2026"));
        QVERIFY(button->isPrimary());
        // Hits the corner, away from the text, and must still lead to exactly one openRequested
        // from the zone.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(opens.count(), 1);
    }

    void dropZoneShowsTitleAsHeading()
    {
        WorkspaceDropZone zone("Drop videos here", "MP4, MOV and M4V", "Open");
        QLabel* heading = nullptr;
        QLabel* detail = nullptr;
        // The labels are told apart by their text alone, so the strings here must match the ones
        // given to the constructor.
        for (QLabel* label : zone.findChildren<QLabel*>()) {
            if (label->text() == QLatin1String("Drop videos here"))
                heading = label;
            if (label->text() == QLatin1String("MP4, MOV and M4V"))
                detail = label;
        }
        // Stops the test if either label was not found, before the lines below use the pointers.
        QVERIFY(heading && detail);
        // A plain QLabel reports itself as static text, so the heading role has to be given to
        // this label specifically.
        QCOMPARE(QAccessible::queryAccessibleInterface(heading)->role(), QAccessible::Heading);
        QCOMPARE(QAccessible::queryAccessibleInterface(heading)->text(QAccessible::Name),
                 QStringLiteral("Drop videos here"));
        QVERIFY(heading->wordWrap() && detail->wordWrap());
    }

    void linkTooltipAndRole()
    {
        // The first argument is the function called on a click. Nothing is clicked in this test,
        // so it can stay empty.
        TovoWebsiteLink link({}, "Visit ");
        QCOMPARE(link.toolTip(), QStringLiteral("Opens the TovoTools website"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&link)->role(), QAccessible::Link);
        QVERIFY(link.shortcut().isEmpty());
    }

    void linkReadsLeadingHostTrailing_data()
    {
        QTest::addColumn<QString>("leading");
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<QString>("text");
        QTest::newRow("no trailing") << "Free and one-off purchase software at " << ""
                                     << "Free and one-off purchase software at example.org";
        QTest::newRow("with trailing") << "Visit " << " to discover more." << "Visit example.org to discover more.";
        // Button texts in Qt treat an ampersand as a shortcut marker. Here it has to come through
        // unchanged, both on screen and to assistive technology.
        QTest::newRow("ampersand stays plain") << "Tom & " << "" << "Tom & example.org";
    }
    void linkReadsLeadingHostTrailing()
    {
        QFETCH(QString, leading);
        QFETCH(QString, trailing);
        QFETCH(QString, text);
        // Stored before the link is built, so that the link finds the host. The pieces are joined
        // without added spaces, which is why the texts in the table carry their own.
        QSettings().setValue("website/host", "example.org");
        const TovoWebsiteLink link({}, leading, trailing);
        QCOMPARE(link.host(), QStringLiteral("example.org"));
        QCOMPARE(link.plainText(), text);
        // The accessibility query takes a non-const object, hence the cast; the link is only read.
        QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<TovoWebsiteLink*>(&link))->text(QAccessible::Name),
                 text);
    }

    void linkTrailingCanChange()
    {
        TovoWebsiteLink link({}, "Visit ");
        QSignalSpy changes(&link, &TovoWebsiteLink::trailingChanged);
        // The link was built without a trailing text, and a null string equals an empty one, so
        // this is no change and emits nothing.
        link.setTrailing(QString());
        QCOMPARE(changes.count(), 0);
        link.setTrailing(" today");
        QCOMPARE(changes.count(), 1);
        QVERIFY(link.plainText().endsWith(QLatin1String(" today")));
    }

    void linkClickOpensAddress_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QStringList>("opened");
        // An invalid QVariant means that nothing is stored at all, the one row where the fallback
        // address is expected. In the last three rows a stored but unusable value opens nothing
        // and does not fall back.
        QTest::newRow("no setting") << QVariant() << QStringList{TovoWebsiteLink::fallbackAddress.toString()};
        QTest::newRow("own address") << QVariant("https://example.org/tools")
                                     << QStringList{"https://example.org/tools"};
        QTest::newRow("empty") << QVariant("") << QStringList{};
        QTest::newRow("not a URL") << QVariant("not a web address") << QStringList{};
        QTest::newRow("no scheme") << QVariant("example.org") << QStringList{};
    }
    void linkClickOpensAddress()
    {
        QFETCH(QVariant, setting);
        QFETCH(QStringList, opened);
        if (setting.isValid())
            QSettings().setValue("website/address", setting);
        // Declared before the link, whose function holds a reference to it, so it outlives the
        // link.
        QStringList asked;
        // Records the address instead of opening a browser. Since whole lists are compared, a
        // second call for one click would fail as well.
        TovoWebsiteLink link([&](const std::string& address) { asked << QString::fromStdString(address); }, "Visit ");
        // No layout sizes the link, so it gets its preferred size here; the click point below is
        // computed from its height.
        link.resize(link.sizeHint());
        link.show();
        // On the muted leading text, away from the host name: the whole line is the button.
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(2, link.height() / 2));
        QCOMPARE(asked, opened);
    }

    void linkWrapsWithinNarrowWidth()
    {
        const TovoWebsiteLink link({}, "Visit ", " to discover more free and paid creative software.");
        const int oneLine = link.sizeHint().height();
        QVERIFY(link.heightForWidth(link.sizeHint().width() / 3) > oneLine);
        // The preferred width must be just enough for one line. If it were rounded down, the text
        // would wrap at its own size hint.
        QCOMPARE(link.heightForWidth(link.sizeHint().width()), oneLine);
    }

    // When a control draws its ring: each row moves the focus onto the
    // second of two buttons as the person or Qt would.
    void focusRing_data()
    {
        using Step = std::function<void(QWidget& window, TovoButton& first, TovoButton& second)>;
        QTest::addColumn<Step>("arrive");
        QTest::addColumn<bool>("ring");
        QTest::newRow("Tab") << Step([](QWidget&, TovoButton& first, TovoButton&) {
            QTest::keyClick(&first, Qt::Key_Tab);
        }) << true;
        QTest::newRow("Shift+Tab back") << Step([](QWidget&, TovoButton&, TovoButton& second) {
            second.setFocus(Qt::TabFocusReason);
            // The window has two stops, so Tab from the second button wraps round to the first,
            // and the Backtab that follows returns to the second.
            QTest::keyClick(&second, Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        }) << true;
        // Qt passes the focus on "by Tab" when a click removes the focused control.
        QTest::newRow("passed on after a click") << Step([](QWidget&, TovoButton& first, TovoButton& second) {
            QTest::mouseClick(&first, Qt::LeftButton);
            // The same focus reason as a real Tab, but the last input was a click, so the reason
            // alone must not bring up the ring.
            second.setFocus(Qt::TabFocusReason);
        }) << false;
        QTest::newRow("the window opening") << Step([](QWidget&, TovoButton&, TovoButton& second) {
            second.setFocus(Qt::ActiveWindowFocusReason);
        }) << false;
        QTest::newRow("back from a sheet, reached by Tab")
            << Step([](QWidget& window, TovoButton& first, TovoButton& second) {
                   QTest::keyClick(&first, Qt::Key_Tab);
                   auto* sheet = new TovoButton("Done", TovoButton::Secondary, &window);
                   // Shown before it takes the focus, because a hidden widget can't receive it
                   // yet.
                   sheet->show();
                   sheet->setFocus(Qt::OtherFocusReason);
                   // The focus returns for the same reason as in the click row below. What differs
                   // is how the second button was reached before the sheet: by Tab here, so the
                   // ring comes back; by a click there, so it stays off.
                   second.setFocus(Qt::OtherFocusReason);
               })
            << true;
        QTest::newRow("back from a sheet, reached by a click")
            << Step([](QWidget& window, TovoButton&, TovoButton& second) {
                   QTest::mouseClick(&second, Qt::LeftButton);
                   // Sets the focus explicitly after the click, so the row does not depend on
                   // whether the click itself moved it.
                   second.setFocus(Qt::MouseFocusReason);
                   auto* sheet = new TovoButton("Done", TovoButton::Secondary, &window);
                   sheet->show();
                   sheet->setFocus(Qt::OtherFocusReason);
                   second.setFocus(Qt::OtherFocusReason);
               })
            << false;
        QTest::newRow("Tab with no other stop to go to") << Step([](QWidget&, TovoButton& first, TovoButton& second) {
            QTest::mouseClick(&second, Qt::LeftButton);
            second.setFocus(Qt::MouseFocusReason);
            // Leaves the second button as the only stop, so Tab has nowhere to go. The ring must
            // still appear, although the focus stays where it was.
            first.hide();
            QTest::keyClick(&second, Qt::Key_Tab);
        }) << true;
        QTest::newRow("back from a pop-up list closed by a key")
            << Step([](QWidget& window, TovoButton&, TovoButton& second) {
                   QTest::mouseClick(&second, Qt::LeftButton);
                   second.setFocus(Qt::MouseFocusReason);
                   auto* list = new QWidget(&window, Qt::Popup);
                   list->show();
                   QTest::keyClick(list, Qt::Key_Return);
                   // There is no setFocus afterwards: Qt gives the focus back when a pop-up
                   // closes. The ring then follows the input used in the list, a key here, even
                   // though the button itself was reached by a click.
                   list->close();
               })
            << true;
        QTest::newRow("back from a pop-up list closed by a click")
            << Step([](QWidget& window, TovoButton&, TovoButton& second) {
                   QTest::mouseClick(&second, Qt::LeftButton);
                   second.setFocus(Qt::MouseFocusReason);
                   auto* list = new QWidget(&window, Qt::Popup);
                   list->show();
                   QTest::mouseClick(list, Qt::LeftButton);
                   list->close();
               })
            << false;
    }
    void focusRing()
    {
        // Spelled out because the alias in the data method is local to it. The type must be
        // exactly the one given to addColumn, or fetching the value fails.
        QFETCH(std::function<void(QWidget&, TovoButton&, TovoButton&)>, arrive);
        QFETCH(bool, ring);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new TovoButton("Clear");
        auto* second = new TovoButton("Open Videos…");
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        // Qt reports a focus widget only in an active window, so the focus checks below depend on
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A neutral start: the first button has the focus without any key or click having led
        // there.
        first->setFocus(Qt::OtherFocusReason);

        arrive(window, *first, *second);
        // Makes sure the focus really arrived first; otherwise a row expecting no ring could pass
        // for the wrong reason.
        QCOMPARE(QApplication::focusWidget(), second);
        QCOMPARE(second->findChild<FocusRing*>()->isVisible(), ring);
        const QImage drawn = second->grab().toImage();
        // The ring runs just inside the outline, in the accent colour on a secondary button.
        const QColor edge = drawn.pixelColor(drawn.width() / 2, 2);
        // Works both ways: rows with a ring need more than 150 green at this pixel, and rows
        // without one need 150 or less, so a ring drawn when it should be hidden fails too.
        QCOMPARE(edge.green() > 150, ring);

        second->clearFocus();
        QVERIFY(!second->findChild<FocusRing*>()->isVisible());
    }

private:
    // A member rather than a local, so the directory exists for the whole run and is removed when
    // the test object is destroyed.
    QTemporaryDir settingsDir_;
};

TOVO_THEMED_QTEST_MAIN(ControlsTest)

#include "ControlsTest.moc"
