/*
 * Works the workspace window with clicks, keys, resizing and drops, and checks its sheets, its
 * focus and its tab order against the state of the workbench. Each test makes its own Workspace,
 * so nothing carries over to the next. A sheet that is reported or set on the workbench is there
 * at once, while the one of a running operation shows a little later and is polled for. An
 * operation held by the fixture ends after two things: a request to stop and the opening of the
 * notice gate.
 */
#include "ClampedLabel.h"
#include "FocusRing.h"
#include "PickerBox.h"
#include "WorkspaceWindow.h"
#include "ThemedTestMain.h"
#include "ToolView.h"
#include "TovoButton.h"
#include "WorkspaceFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QScopeGuard>
#include <QUrl>

#include <semaphore>

#include <memory>
#include <optional>

namespace {

// What the user does to a sheet. Keys go where the keyboard focus is, as they would.
enum class Gesture { Button, Escape, Return, ActionButton };

// Expects the sheet to be up. The buttons are looked up in it, and the keys go to the focused
// control, which belongs to the sheet by then.
void perform(Workspace& workspace, Gesture gesture)
{
    switch (gesture) {
    case Gesture::Button:
        QTest::mouseClick(workspace.part<QAbstractButton>("dismiss"), Qt::LeftButton);
        break;
    case Gesture::Escape:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
    case Gesture::Return:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        break;
    case Gesture::ActionButton:
        // This button is hidden on a sheet without an action, so the gesture is for tests that
        // have set one.
        QTest::mouseClick(workspace.part<QAbstractButton>("action"), Qt::LeftButton);
        break;
    }
}

// The web address stands between two local files, so a drop shows both that the link is left out
// and that the files keep their order.
std::unique_ptr<QMimeData> videosAndALink()
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile("/videos/a.mov"), QUrl("https://example.com/b.mp4"),
                   QUrl::fromLocalFile("/videos/c.m4v")});
    return data;
}

// Sends an enter and a drop to the middle of the widget, without a drag of the system. A drop that
// is accepted but whose action is IgnoreAction counts as refused, so true means that the widget
// took the data.
bool dropOn(QWidget& widget, const QMimeData& data)
{
    const QPoint at(widget.width() / 2, widget.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
}

// The object names of the controls Tab visits, from the window's first, once round.
QStringList tabRound(QWidget& window)
{
    QStringList names;
    QWidget* first = nullptr;
    // Otherwise the round would begin after whatever had the focus, not at the window's first
    // control.
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    // The round ends when the first control comes up again; the limit is for one that never
    // closes.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first)
            break;
        if (!first)
            first = now;
        // Names can repeat: two queued videos give removeButton twice.
        names << now->objectName();
    }
    return names;
}

} // namespace

Q_DECLARE_METATYPE(Gesture)

class WorkspaceViewTest : public QObject {
    Q_OBJECT

private slots:
    // A maximum of 0 is how a Qt progress bar shows work of unknown length. The value isn't
    // compared then, so the -1 is just a filler. A known fraction is counted in thousandths: 0.25
    // becomes 250 of 1000.
    void workingSheet_data()
    {
        QTest::addColumn<std::optional<double>>("fraction");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");

        QTest::newRow("before any report") << std::optional<double>() << QString() << 0 << -1 << "Preparing…";
        QTest::newRow("a message without a fraction")
            << std::optional<double>() << "Reading clip.mov" << 0 << -1 << "Reading clip.mov";
        QTest::newRow("a fraction") << std::optional<double>(0.25) << "Extracting clip.mov" << 1000 << 250
                                    << "Extracting clip.mov";
    }
    void workingSheet()
    {
        QFETCH(std::optional<double>, fraction);
        QFETCH(QString, message);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, shown);
        Workspace workspace;

        workspace.hold(fraction, message.toStdString());
        QTRY_VERIFY(workspace.panel());
        // The panel can be up before the operation's report has reached it, so the text is waited
        // for.
        QTRY_COMPARE(workspace.part<ClampedLabel>("message")->text(), shown);
        QCOMPARE(workspace.part<QLabel>("title")->text(), QString("Extracting audio"));
        auto* bar = workspace.part<QProgressBar>("progress");
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), maximum);
        if (maximum != 0)
            QCOMPARE(bar->value(), value);
        QCOMPARE(workspace.part<QAbstractButton>("dismiss")->text(), QString("Cancel"));
        // Parts that a sheet doesn't use are hidden, not absent. The lookup therefore still finds
        // them, and their visibility is what tells.
        QVERIFY(!workspace.part<QWidget>("action")->isVisible());
        QVERIFY(!workspace.part<QWidget>("detail")->isVisible());
        QCOMPARE(workspace.panel()->card()->width(), 450);
    }

    // At its smallest, what is chosen inside never moves the window's size or minimum.
    void theSmallestWindowNeverGrowsByItself()
    {
        // Serves just as the source of a workbench and a desktop. Its own view stays hidden, while
        // the test shows a second one inside a WorkspaceWindow.
        Workspace workspace(false);
        // Declared after the workspace, so it is destroyed first, while the workbench it uses
        // still exists.
        WorkspaceWindow window(new WorkspaceView(workspace.workbench, workspace.desktop), nullptr, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize smallest = window.minimumSize();
        QCOMPARE(smallest, QSize(900, 570));
        window.resize(smallest);
        QTRY_COMPARE(window.size(), smallest);
        for (const auto& [picker, entry] : {std::pair{"formatPicker", 1}, std::pair{"qualityPicker", 3}}) {
            window.findChild<PickerBox*>(picker)->choose(entry);
            // Layout requests are posted and can lead to further ones. Several passes let them
            // settle, where a single one could miss a window that grows late.
            for (int pass = 0; pass < 4; ++pass)
                QCoreApplication::processEvents();
            QCOMPARE(window.size(), smallest);
            QCOMPARE(window.minimumSize(), smallest);
        }
    }

    // The sheet is drawn in the window, over all of it, and is no window of its own.
    void sheetBelongsToTheWindow()
    {
        Workspace workspace;
        workspace.workbench.report("Couldn’t finish", "The file “clip.mov” has no audio track.");
        WorkSheetPanel* panel = workspace.panel();
        QVERIFY(panel);
        QVERIFY(!panel->isWindow());
        QCOMPARE(panel->window(), &workspace.view);
        QCOMPARE(panel->geometry(), workspace.view.rect());
        QVERIFY(QTest::qWaitForWindowExposed(&workspace.view));
        // The panel has to follow the window's new size, or part of the window would lie uncovered
        // beside it.
        workspace.view.resize(1100, 700);
        QTRY_COMPARE(panel->geometry(), workspace.view.rect());
        // The card stays 450 wide and centred, so its left edge is at 325.
        QCOMPARE(panel->card()->x(), (1100 - 450) / 2);
        QCOMPARE(QApplication::topLevelWidgets().count(&workspace.view), 1);
    }

    // Clicks on the backdrop reach nothing under it, and the focus stays in
    // the sheet: Tab goes round its own buttons, and focus put anywhere else
    // in the window comes straight back.
    void sheetIsModalToTheWindow()
    {
        Workspace workspace;
        WorkSheet sheet("Replace the file?", "A file named “clip.m4a” already exists.");
        sheet.actionTitle = "Replace";
        // An action that does nothing is enough to give the sheet its second button, so that Tab
        // has somewhere to go.
        sheet.action = [] {};
        workspace.workbench.setSheet(sheet);
        QVERIFY(workspace.sheetHasFocus());

        auto* open = workspace.view.findChild<TovoButton*>("open");
        // The click goes to the panel at the spot where the Open button lies beneath it. The panel
        // covers the whole view, so a point in the view's coordinates fits the panel too.
        QTest::mouseClick(workspace.panel(), Qt::LeftButton, {}, open->mapTo(&workspace.view, open->rect().center()));
        // Had the click reached the button, a file panel would have been counted.
        QCOMPARE(workspace.desktop.videoPanels, 0);

        QSet<QString> visited;
        // Six steps go round the two buttons three times, and the set drops the repeats. A third
        // control in the round would show up in it.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(workspace.sheetHasFocus());
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, (QSet<QString>{"dismiss", "action"}));

        // Focus set from code has to bounce back as well, here with the reasons that Tab and the
        // mouse would give.
        open->setFocus(Qt::TabFocusReason);
        QVERIFY(workspace.sheetHasFocus());
        workspace.view.findChild<QWidget*>("formatPicker")->setFocus(Qt::MouseFocusReason);
        QVERIFY(workspace.sheetHasFocus());
    }

    // A working sheet's only control is Cancel: Tab has nowhere else to go,
    // and still shows where the focus is.
    void tabShowsTheFocusOnAWorkingSheetsCancel()
    {
        Workspace workspace;
        workspace.hold(0.5, "clip.mov");
        QTRY_VERIFY(workspace.panel());
        QVERIFY(workspace.sheetHasFocus());
        QWidget* cancel = QApplication::focusWidget();
        // The ring isn't shown when the sheet takes the focus by itself. Tab has to bring it out
        // even though it lands on the same button, where the focused widget doesn't change.
        QVERIFY(!cancel->findChild<FocusRing*>()->isVisible());
        QTest::keyClick(cancel, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), cancel);
        QVERIFY(cancel->findChild<FocusRing*>()->isVisible());
    }

    // Cancel only asks; the sheet stays until the operation notices and
    // stops, and then goes without a report. Return asks nothing.
    void cancellingAWorkingSheet_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<bool>("asks");
        QTest::newRow("Cancel") << Gesture::Button << true;
        QTest::newRow("Escape") << Gesture::Escape << true;
        QTest::newRow("Return") << Gesture::Return << false;
    }
    void cancellingAWorkingSheet()
    {
        QFETCH(Gesture, gesture);
        QFETCH(bool, asks);
        Workspace workspace;
        workspace.hold();
        QTRY_VERIFY(workspace.panel());
        // The panel can be up before the operation has stored its stop token. Until then
        // stopRequested() is false whatever was asked, and the comparison below would mean
        // nothing.
        QTRY_VERIFY(workspace.started());
        QVERIFY(workspace.sheetHasFocus());
        // Becomes null when the panel is deleted, which is how the last check can tell that it is
        // really gone.
        QPointer<WorkSheetPanel> panel = workspace.panel();

        perform(workspace, gesture);
        QCOMPARE(workspace.stopRequested(), asks);
        // The operation sets this flag when the stop has reached it, and then waits at the notice
        // gate. From here on it knows of the request but hasn't ended, so the sheet and the busy
        // state have to last.
        if (asks)
            QTRY_VERIFY(workspace.stopped);
        QCoreApplication::processEvents();
        QCOMPARE(workspace.panel(), panel.data());
        QVERIFY(workspace.workbench.busy());
        QVERIFY(workspace.workbench.sheet().has_value());
        // Return has asked for nothing, so the test asks here. Otherwise the operation would hold
        // on and the wait below would time out.
        if (!asks)
            (*workspace.workbench.cancel())();

        workspace.notice.open();
        QTRY_VERIFY(!workspace.workbench.busy());
        QVERIFY(!workspace.workbench.sheet().has_value());
        QVERIFY(!workspace.view.sheetPanel());
        // The view lets go of the panel at once, but the panel may be deleted later, from the
        // event loop.
        QTRY_VERIFY(panel.isNull());
    }

    void finishedSheet_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::newRow("Done") << Gesture::Button;
        QTest::newRow("Escape") << Gesture::Escape;
        QTest::newRow("Return") << Gesture::Return;
    }
    void finishedSheet()
    {
        QFETCH(Gesture, gesture);
        Workspace workspace;
        workspace.workbench.report("Couldn’t finish", "The file “clip.mov” has no audio track.");
        QVERIFY(workspace.panel());
        QCOMPARE(workspace.part<QLabel>("title")->text(), QString("Couldn’t finish"));
        QCOMPARE(workspace.part<QLabel>("detail")->text(), QString("The file “clip.mov” has no audio track."));
        QVERIFY(workspace.part<QWidget>("detail")->isVisible());
        QVERIFY(!workspace.part<QWidget>("progress")->isVisible());
        QVERIFY(!workspace.part<QWidget>("message")->isVisible());
        QVERIFY(!workspace.part<QWidget>("action")->isVisible());
        QCOMPARE(workspace.part<QAbstractButton>("dismiss")->text(), QString("Done"));
        QPointer<WorkSheetPanel> panel = workspace.panel();

        perform(workspace, gesture);
        // No operation stands behind a report, so all three gestures have to close it at once,
        // without any waiting.
        QVERIFY(!workspace.workbench.sheet().has_value());
        QVERIFY(!workspace.view.sheetPanel());
        QTRY_VERIFY(panel.isNull());
    }

    // A sheet with an action: Return runs it once the sheet is gone.
    void sheetWithAnAction_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<bool>("runs");
        QTest::newRow("Return") << Gesture::Return << true;
        QTest::newRow("the action's button") << Gesture::ActionButton << true;
        QTest::newRow("Escape") << Gesture::Escape << false;
        QTest::newRow("Cancel") << Gesture::Button << false;
    }
    void sheetWithAnAction()
    {
        QFETCH(Gesture, gesture);
        QFETCH(bool, runs);
        Workspace workspace;
        // Stays empty when the action doesn't run. Otherwise it holds whether the sheet had
        // already gone at that moment, so one variable answers both questions.
        std::optional<bool> sheetGoneWhenRun;
        WorkSheet sheet("Replace the file?", "A file named “clip.m4a” already exists.");
        sheet.actionTitle = "Replace";
        sheet.action = [&] { sheetGoneWhenRun = !workspace.workbench.sheet().has_value(); };
        workspace.workbench.setSheet(sheet);
        QVERIFY(workspace.panel());
        // The same button reads Cancel beside an action and Done on a plain report.
        QCOMPARE(workspace.part<QAbstractButton>("dismiss")->text(), QString("Cancel"));
        QVERIFY(workspace.part<QWidget>("action")->isVisible());
        QCOMPARE(workspace.part<QAbstractButton>("action")->text(), QString("Replace"));

        perform(workspace, gesture);
        QVERIFY(!workspace.workbench.sheet().has_value());
        QCOMPARE(sheetGoneWhenRun.has_value(), runs);
        if (runs)
            QVERIFY(*sheetGoneWhenRun);
    }

    // The working sheet stays the same size whatever its message says, so it never jumps.
    void workingSheetKeepsItsSize()
    {
        Workspace workspace;
        // Texts that ask different things of the layout: a short one, one of 304 characters with
        // no space to break at, a long one with spaces, and none at all.
        const std::vector<std::string> messages{"a.mov", std::string(300, 'x') + ".mov",
                                                "Harbour at dusk, the long version with the ferry leaving.mov", ""};
        // The operation takes one permit before each message and one more before it ends, five for
        // the four messages. The test thus decides when each text arrives and can measure the card
        // in between.
        std::counting_semaphore<8> step(0);
        auto release = qScopeGuard([&] { step.release(8); });
        workspace.workbench.perform<int>(
            "Inspecting videos",
            [&](const Workbench::Progress& progress, std::stop_token) {
                for (const auto& message : messages) {
                    step.acquire();
                    progress(0.5, message);
                }
                step.acquire();
                return 0;
            },
            [](int) {});
        QTRY_VERIFY(workspace.panel());
        QCoreApplication::processEvents();
        // Taken before the first permit, so the card without any message is the measure for all
        // that follow.
        const QRect card = workspace.panel()->card()->geometry();
        for (const auto& message : messages) {
            step.release();
            // An empty message makes the sheet fall back to its own text, so that is what has to
            // be waited for.
            const QString shown = message.empty() ? QStringLiteral("Preparing…") : QString::fromStdString(message);
            QTRY_COMPARE(workspace.part<ClampedLabel>("message")->text(), shown);
            QCoreApplication::processEvents();
            QCOMPARE(workspace.panel()->card()->geometry(), card);
        }
        step.release();
        QTRY_VERIFY(!workspace.workbench.busy());
    }

    void aSheetSetBeforeTheWindowShowsAppearsWithIt()
    {
        Workspace workspace(false);
        workspace.workbench.report("Couldn’t finish", "Second launch, first look.");
        QVERIFY(workspace.view.sheetPanel());
        // The panel exists but can't be visible while its window is hidden. The fixture's panel()
        // would give null here, so the view is asked directly.
        QVERIFY(!workspace.view.sheetPanel()->isVisible());
        workspace.show();
        QVERIFY(workspace.panel());
        QVERIFY(workspace.sheetHasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!workspace.workbench.sheet().has_value());
    }

    void aNewSheetReplacesThePanel()
    {
        Workspace workspace;
        workspace.workbench.report("Couldn’t finish", "First.");
        QPointer<WorkSheetPanel> first = workspace.panel();
        QVERIFY(first);

        // The same sheet with a changed detail is updated in place.
        WorkSheet changed = *workspace.workbench.sheet();
        // A changed copy still counts as the same sheet, whereas report() makes a new one even
        // when the title is the same.
        changed.detail = "First, corrected.";
        workspace.workbench.setSheet(changed);
        QCOMPARE(workspace.panel(), first.data());
        QCOMPARE(workspace.part<QLabel>("detail")->text(), QString("First, corrected."));

        workspace.workbench.report("Couldn’t finish", "Second.");
        QVERIFY(workspace.panel());
        QVERIFY(workspace.panel() != first.data());
        QVERIFY(workspace.sheetHasFocus());
        QCOMPARE(workspace.part<QLabel>("detail")->text(), QString("Second."));
        QTRY_VERIFY(first.isNull());

        workspace.workbench.clearSheet();
        QVERIFY(!workspace.view.sheetPanel());
    }

    // Once the last of the sheets has gone, the focus is back where the person left it.
    void focusReturnsWhereItWas()
    {
        Workspace workspace;
        auto* open = workspace.view.findChild<TovoButton*>("open");
        QTest::keyClick(&workspace.view, Qt::Key_Tab);
        // Goes on until Open has the focus, so that the place to come back to is known and was
        // reached by keyboard.
        while (QApplication::focusWidget() != open)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

        workspace.workbench.report("Couldn’t finish", "First.");
        // By now the focus is on the first sheet's button. The place to remember must stay the one
        // from before that sheet, not a button of a panel that is being replaced.
        workspace.workbench.report("Couldn’t finish", "Second.");
        QVERIFY(workspace.sheetHasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), open);
    }

    // A refused close or quit brings the sheet to notice, focus and all.
    void presentingTheSheet()
    {
        Workspace workspace;
        // With no sheet to present, the call has to do nothing and must not make one.
        workspace.view.presentSheet();
        QVERIFY(!workspace.view.sheetPanel());

        workspace.hold();
        QTRY_VERIFY(workspace.panel());
        // With the focus taken away, its return to the sheet has to come from the call below.
        QApplication::focusWidget()->clearFocus();
        workspace.view.presentSheet();
        QVERIFY(workspace.sheetHasFocus());
        QVERIFY(workspace.panel()->isFlashing());
        // The flash has to end by itself, with nothing done to the sheet.
        QTRY_VERIFY(!workspace.panel()->isFlashing());
    }

    // Tab goes through the window in the order it reads: the header, then
    // the queue with its rows, also those added later, then the settings
    // from top to bottom.
    void tabOrderFollowsTheLayout()
    {
        Workspace workspace;
        // On an empty queue the drop zone's button stands where the list and its rows come later.
        // The start button is missing because Tab passes over disabled controls.
        QCOMPARE(tabRound(workspace.view), (QStringList{"about", "open", "dropZoneOpen", "formatPicker",
                                                        "qualityPicker", "loudnessPicker", "chooseFolderButton"}));

        ToolModel& model = workspace.view.toolView()->model();
        // The file doesn't exist, but it is queued all the same, and its row has a remove button
        // and no track picker.
        model.importFiles({"/videos/missing one.mov"});
        QTRY_VERIFY(!workspace.workbench.busy());
        // Imported on its own, so that this row has to find its place in a tab order that already
        // exists.
        model.importFiles({"/videos/missing two.mov"});
        QTRY_VERIFY(!workspace.workbench.busy());
        QCOMPARE(model.jobs().size(), std::size_t(2));
        QTRY_COMPARE(tabRound(workspace.view),
                     (QStringList{"about", "open", "clearButton", "queueList", "removeButton", "removeButton",
                                  "formatPicker", "qualityPicker", "loudnessPicker", "chooseFolderButton",
                                  "startButton"}));
    }

    void openButtonIsDisabledWhileBusy()
    {
        Workspace workspace;
        auto* open = workspace.view.findChild<TovoButton*>("open");
        QVERIFY(open->isVisible());
        QCOMPARE(open->text(), QString("Open Videos…"));
        QVERIFY(open->isEnabled());

        // The answer has to be queued before the click, which opens the panel and takes it.
        workspace.desktop.videoAnswers.push_back(ScriptedDesktop::confirm({"/videos/a.mov"}));
        open->click();
        QCOMPARE(workspace.desktop.videoPanels, 1);
        // The fixture's handler records the paths and imports nothing, so the workbench is still
        // idle when hold() is called.
        QCOMPARE(workspace.opened, std::vector<Paths>{Paths{"/videos/a.mov"}});

        workspace.hold();
        // Not waited for: the button has to be off as soon as the operation is handed over, or a
        // second one could be started in between.
        QVERIFY(!open->isEnabled());
        (*workspace.workbench.cancel())();
        workspace.notice.open();
        QTRY_VERIFY(!workspace.workbench.busy());
        QVERIFY(open->isEnabled());
    }

    void logoOpensAbout()
    {
        Workspace workspace;
        auto* logo = workspace.view.findChild<QAbstractButton*>("about");
        QCOMPARE(logo->accessibleName(), QString("About TovoExtract"));
        QCOMPARE(logo->toolTip(), QString("About TovoExtract"));
        QSignalSpy about(&workspace.view, &WorkspaceView::aboutRequested);
        QTest::mouseClick(logo, Qt::LeftButton);
        QCOMPARE(about.size(), 1);
    }

    void dropsGoToTheWorkbenchUnlessBusy()
    {
        Workspace workspace;
        const auto data = videosAndALink();
        QVERIFY(dropOn(workspace.view, *data));
        // The files may be passed on after the drop has returned, hence the wait.
        QTRY_COMPARE(workspace.opened.size(), size_t(1));
        QCOMPARE(workspace.opened.front(), (Paths{"/videos/a.mov", "/videos/c.m4v"}));

        workspace.hold();
        QVERIFY(!dropOn(workspace.view, *data));
        // Gives a drop that was passed on by mistake the chance to arrive before the count is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(workspace.opened.size(), size_t(1));
    }
};

TOVO_THEMED_QTEST_MAIN(WorkspaceViewTest)

#include "WorkspaceViewTest.moc"
