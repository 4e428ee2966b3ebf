/*
 * Exercises the welcome view with synthetic mouse, key and drag events and checks what it shows
 * and what it asks of its owner. WelcomeState switches the view from the starting indicator to the
 * buttons, while Calls records the three callbacks and ScriptedDesktop records opened links. Most
 * tests build these three, create the view through makeView, send events and then compare the
 * records. The last test leaves the view out and drives BackgroundMover on a plain widget, with a
 * counter in place of the window manager.
 */
#include "BackgroundMover.h"
#include "ThemedTestMain.h"
#include "ScriptedDesktop.h"
#include "StartingIndicator.h"
#include "TovoButton.h"
#include "TovoWebsiteLink.h"
#include "WelcomeArtwork.h"
#include "WelcomeState.h"
#include "WelcomeView.h"

#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// What the view asked of the shell, in order.
struct Calls {
    int opens = 0;
    int continues = 0;
    // One entry per import call, each holding the files of that call, so the size counts calls and
    // not files.
    std::vector<std::vector<std::filesystem::path>> imports;
};

// The callbacks hold a reference to calls, so calls must outlive the view. The tests declare the
// view last, which destroys it first.
std::unique_ptr<WelcomeView> makeView(WelcomeState& state, ScriptedDesktop& desktop, Calls& calls,
                                      const QString& version = QStringLiteral("1.1"))
{
    return std::make_unique<WelcomeView>(
        state, desktop, version, [&calls] { ++calls.opens; }, [&calls] { ++calls.continues; },
        [&calls](std::vector<std::filesystem::path> files) { calls.imports.push_back(std::move(files)); });
}

// Builds the path from the encoded bytes of the file name, so names with accents can be compared
// as well as plain ones.
std::filesystem::path pathOf(const QString& localFile)
{
    return QFile::encodeName(localFile).toStdString();
}

} // namespace

class WelcomeViewTest : public QObject {
    Q_OBJECT

private slots:
    void startingIndicatorGivesWayToTheActions()
    {
        WelcomeState state;
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCOMPARE(view->size(), QSize(770, 418));

        StartingIndicator* indicator = view->startingIndicator();
        QCOMPARE(indicator->text(), QStringLiteral("Starting TovoExtract\u2026"));
        QVERIFY(indicator->isVisible());
        QVERIFY(indicator->isSpinning());
        QVERIFY(!view->openButton()->isVisible());
        QVERIFY(!view->workspaceButton()->isVisible());

        // The spy is attached before the first change. Setting the same value a second time must
        // not signal again, hence a count of 1 after two calls.
        QSignalSpy changes(&state, &WelcomeState::readyChanged);
        state.setReady(true);
        state.setReady(true);
        QCOMPARE(changes.count(), 1);
        QVERIFY(view->openButton()->isVisible());
        QVERIFY(view->workspaceButton()->isVisible());
        QVERIFY(hint(*view)->isVisible());
        QVERIFY(!indicator->isVisible());
        QVERIFY(!indicator->isSpinning());
    }

    // The state is ready before the view exists, so no readyChanged signal will reach it. The view
    // has to read the current state and not rely on the signal alone.
    void aViewBuiltLaterShowsTheReadyLayout()
    {
        WelcomeState state;
        state.setReady(true);
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls);
        view->show();
        QVERIFY(view->openButton()->isVisible());
        QVERIFY(!view->startingIndicator()->isVisible());
    }

    void buttonsCallTheirActions()
    {
        WelcomeState state;
        state.setReady(true);
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls);
        view->show();
        QCOMPARE(view->openButton()->text(), QStringLiteral("Open Videos\u2026"));
        QVERIFY(view->openButton()->isPrimary());
        QVERIFY(!view->workspaceButton()->isPrimary());

        QTest::mouseClick(view->openButton(), Qt::LeftButton);
        QCOMPARE(calls.opens, 1);
        QCOMPARE(calls.continues, 0);
        QTest::mouseClick(view->workspaceButton(), Qt::LeftButton);
        // Checked again after the second click, so a button wired to both actions would show up.
        QCOMPARE(calls.opens, 1);
        QCOMPARE(calls.continues, 1);
        QVERIFY(calls.imports.empty());
    }

    void returnOpensVideosOnceTheButtonsShow_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter);
    }
    void returnOpensVideosOnceTheButtonsShow()
    {
        QFETCH(int, key);
        WelcomeState state;
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls);
        view->show();
        // Key handling is tested on an active window, so activation is requested and awaited
        // before the first key.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));

        QTest::keyClick(view.get(), Qt::Key(key));
        // While the indicator shows, the key must do nothing. It must not be remembered either, or
        // the count after the second press would be 2.
        QCOMPARE(calls.opens, 0);

        state.setReady(true);
        QTest::keyClick(view.get(), Qt::Key(key));
        QCOMPARE(calls.opens, 1);
        QCOMPARE(calls.continues, 0);
    }

    void versionFollowsTheV()
    {
        WelcomeState state;
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls, QStringLiteral("2.0.3"));
        // The view is never shown here, which works because labelWithText in this class does not
        // ask for visibility.
        QVERIFY(labelWithText(*view, QStringLiteral("v2.0.3")));
    }

    void footerLinksToTheWebsite()
    {
        WelcomeState state;
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls);
        view->show();
        TovoWebsiteLink* link = view->websiteLink();
        QCOMPARE(link->leading(), QStringLiteral("Free and one-off purchase software at "));
        QCOMPARE(link->trailing(), QString());
        QVERIFY(link->isVisible());
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(desktop.webAddresses, std::vector<std::string>{"https://tovotools.com"});
    }

    void dragOutlineFollowsTheHover_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("files");
        QTest::addColumn<bool>("targeted");
        // The outline and the acceptance are separate: while starting, files light up the outline,
        // yet the expected acceptance is true && false, so the drag is refused.
        QTest::newRow("files while starting") << false << true << true;
        QTest::newRow("files when ready") << true << true << true;
        QTest::newRow("text only") << true << false << false;
    }
    void dragOutlineFollowsTheHover()
    {
        QFETCH(bool, ready);
        QFETCH(bool, files);
        QFETCH(bool, targeted);
        WelcomeState state;
        state.setReady(ready);
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls);

        QMimeData data;
        if (files)
            data.setUrls({QUrl::fromLocalFile(QStringLiteral("/videos/a.mp4"))});
        else
            data.setText(QStringLiteral("a.mp4"));
        QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        // Sent straight to the view, so the result is ready on return and needs no event loop.
        QCoreApplication::sendEvent(view.get(), &enter);
        QCOMPARE(view->isDropTargeted(), targeted);
        QCOMPARE(enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction, files && ready);

        QDragLeaveEvent leave;
        // Sent in each row, including the text one where no outline was shown, so leaving must
        // also be harmless then.
        QCoreApplication::sendEvent(view.get(), &leave);
        QVERIFY(!view->isDropTargeted());
    }

    void drops_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("delivered");

        const QUrl a = QUrl::fromLocalFile(QStringLiteral("/videos/a.mp4"));
        const QUrl b = QUrl::fromLocalFile(QStringLiteral("/videos/b.mov"));
        // Spaces, accents and a # that would begin a fragment in a URL typed as text. The name
        // must survive the trip through QUrl and back to a path.
        const QUrl odd = QUrl::fromLocalFile(QStringLiteral("/videos/Ferien am Meer \u00e9t\u00e9 #1.m4v"));
        const QUrl web(QStringLiteral("https://example.com/clip.mp4"));
        // An empty delivered list stands for a refused drop: the event must not be accepted and no
        // import may follow.
        QTest::newRow("while starting") << false << QList<QUrl>{a, b} << QStringList{};
        QTest::newRow("in drop order") << true << QList<QUrl>{b, a} << QStringList{b.toLocalFile(), a.toLocalFile()};
        // The web address sits between two files, so leaving it out must keep the others in order:
        // a, web, odd becomes a, odd.
        QTest::newRow("web link left out")
            << true << QList<QUrl>{a, web, odd} << QStringList{a.toLocalFile(), odd.toLocalFile()};
        QTest::newRow("web links only") << true << QList<QUrl>{web} << QStringList{};
    }
    void drops()
    {
        QFETCH(bool, ready);
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, delivered);
        WelcomeState state;
        state.setReady(ready);
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls);
        view->show();

        QMimeData data;
        data.setUrls(urls);
        // A real drop is preceded by an enter event, and the enter also sets the outline that the
        // drop must clear.
        QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.get(), &enter);
        QDropEvent drop(QPointF(400, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.get(), &drop);
        QCOMPARE(drop.isAccepted(), !delivered.isEmpty());
        QVERIFY(!view->isDropTargeted());

        if (delivered.isEmpty()) {
            // The import may be made on a later turn of the event loop, so pending events are run
            // first. Otherwise a late call would go unnoticed.
            QCoreApplication::processEvents();
            QVERIFY(calls.imports.empty());
        } else {
            // Waits for the import, since the drop may return before the files are handed on.
            QTRY_COMPARE(calls.imports.size(), size_t(1));
            std::vector<std::filesystem::path> expected;
            for (const QString& file : delivered)
                expected.push_back(pathOf(file));
            // Vector comparison checks the order too: the row with b before a fails if the view
            // sorts the files.
            QCOMPARE(calls.imports.front(), expected);
            // Handed on once only, not again on a later turn of the event loop.
            QCoreApplication::processEvents();
            QCOMPARE(calls.imports.size(), size_t(1));
        }
        // A refused drop leaves the screen as it was.
        QCOMPARE(view->startingIndicator()->isVisible(), !ready);
        QCOMPARE(calls.opens + calls.continues, 0);
    }

    void draggingTheBackgroundMovesTheWindow()
    {
        WelcomeState state;
        state.setReady(true);
        ScriptedDesktop desktop;
        Calls calls;
        auto view = makeView(state, desktop, calls);
        // Gives the window a known place before it is shown. The start is still read back after
        // exposure, as the platform may have shifted it.
        view->move(100, 100);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const QPoint start = view->pos();

        auto* artwork = view->findChild<WelcomeArtwork*>();
        QVERIFY(artwork);
        // From (20, 300) to (50, 320) is 30 right and 20 down, and the window must move by just
        // that much.
        QTest::mousePress(artwork, Qt::LeftButton, {}, QPoint(20, 300));
        QTest::mouseMove(artwork, QPoint(50, 320));
        QTest::mouseRelease(artwork, Qt::LeftButton, {}, QPoint(50, 320));
        QCOMPARE(view->pos(), start + QPoint(30, 20));

        // A press that a control takes is the control's, not a move.
        TovoButton* button = view->workspaceButton();
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        // This drag covers 35 by 20 pixels. If it moved the window too, the position would be
        // start + (65, 40) instead of start + (30, 20).
        QTest::mouseMove(button, QPoint(40, 25));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 25));
        QCOMPARE(view->pos(), start + QPoint(30, 20));
    }

    // The window manager's move starts only once a press has become a drag:
    // given a click that is already over, it would go on moving the window.
    void aShortClickNeverStartsTheWindowManagersMove()
    {
        QWidget window;
        window.resize(200, 200);
        int systemMoves = 0;
        // Stands in for the window manager: it counts the request and returns true through the
        // comma operator, but moves nothing.
        BackgroundMover::install(&window, [&](QWindow*) { return ++systemMoves, true; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint start = window.pos();

        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(20, 20));
        // The button is already up, so this movement belongs to no drag and must neither ask for a
        // system move nor shift the window.
        QTest::mouseMove(&window, QPoint(90, 90));
        QCOMPARE(systemMoves, 0);
        QCOMPARE(window.pos(), start);

        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 20));
        // A single pixel from the press point is still a click. The next step, 40 right and 20
        // down of the press, is a drag and must ask exactly once.
        QTest::mouseMove(&window, QPoint(21, 20));
        QCOMPARE(systemMoves, 0);
        QTest::mouseMove(&window, QPoint(60, 40));
        QCOMPARE(systemMoves, 1);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(window.pos(), start);
    }

private:
    // Finds hidden labels as well, so a caller that cares about visibility has to test it on the
    // result.
    static QLabel* labelWithText(const QWidget& view, const QString& text)
    {
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    }
    // Looks the label up by its exact wording, so a change of that text in the view must be
    // repeated here.
    static QLabel* hint(const QWidget& view)
    {
        QLabel* label = labelWithText(view, QStringLiteral("You can also drop files here."));
        Q_ASSERT(label);
        return label;
    }
};

TOVO_THEMED_QTEST_MAIN(WelcomeViewTest)

#include "WelcomeViewTest.moc"
