/*
 * Looks at the workspace window through Qt's accessibility interfaces, as a screen reader would,
 * and follows where the keyboard focus goes. Helpers bring a Workspace to one of four screens with
 * short movies written to a scratch folder, and the tests then query the interfaces of its
 * widgets. Imports and extractions go through the tool view's model and really run, so the helpers
 * wait for the workbench to be idle again. The working screen instead holds an operation open
 * through the fixture, which keeps it still while it is examined.
 */
#include "ClampedLabel.h"
#include "MovieFixture.h"
#include "PickerBox.h"
#include "ScratchFolder.h"
#include "ThemedTestMain.h"
#include "ToolView.h"
#include "TovoAccessible.h"
#include "WorkspaceFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// In milliseconds, and an upper bound only: the waits poll and go on as soon as the work has
// ended.
constexpr int taskTimeout = 60000;

// A video with one audio track, one with three, and a name with nothing behind it.
const ScratchFolder& movies()
{
    // Static, so all tests share one folder and the paths made from it stay usable from one test
    // to the next.
    static ScratchFolder folder;
    // The initializer of a static runs once, at the first call, so later calls hand out the folder
    // without encoding the movies again.
    static const bool written = [] {
        for (auto [name, tracks] : {std::pair{"one.mov", 1}, std::pair{"three.mp4", 3}}) {
            fixture::MovieSpec spec{.video = true, .seconds = 0.3};
            for (int i = 0; i < tracks; ++i)
                spec.audio.push_back(fixture::AudioTrackSpec{.codec = fixture::Codec::aac, .channels = 2,
                                                             .sampleRate = 48000, .language = "eng"});
            fixture::writeMovie(folder / name, spec);
        }
        return true;
    }();
    Q_UNUSED(written);
    return folder;
}

Paths threeVideos()
{
    // This order fixes the row numbers used below: 0 is one.mov, 1 is three.mp4 and 2 is
    // missing.mov, which is never written and therefore gets an issue.
    return {movies() / "one.mov", movies() / "three.mp4", movies() / "missing.mov"};
}

// What the screen shows when a row of the table looks at it.
enum class Screen { Empty, Queued, Working, Results };

// Queues the files and returns when the workbench is idle, so that the caller can look at finished
// rows.
void import(Workspace& workspace, Paths files)
{
    workspace.view.toolView()->model().importFiles(std::move(files));
    QTRY_VERIFY_WITH_TIMEOUT(!workspace.workbench.busy(), taskTimeout);
}

void extract(Workspace& workspace)
{
    workspace.view.toolView()->model().start();
    // Busy has to be true as soon as start() returns. Without this check, an extraction that never
    // began would satisfy the wait below at once.
    QVERIFY(workspace.workbench.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!workspace.workbench.busy(), taskTimeout);
}

// The screens build on each other: Queued stops after the import, Working holds an operation over
// that queue, and Results runs the extraction to its end. Working returns without waiting for the
// sheet, so a caller that reads the sheet has to poll for it.
void bringTo(Workspace& workspace, Screen screen)
{
    if (screen == Screen::Empty)
        return;
    import(workspace, threeVideos());
    if (screen == Screen::Working)
        workspace.hold(0.4, "File 1 of 3 · 40%");
    if (screen == Screen::Results)
        extract(workspace);
}

// Gives null for a null widget, so that a lookup that found nothing shows up in the caller's
// check. Qt keeps the interface it returns, and callers don't delete it.
QAccessibleInterface* face(QWidget* widget)
{
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

// Every interface under root that a reader reaches by walking the children.
void walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit)
{
    // The parent comes before its children, and a child that is null is passed over. The root
    // itself must not be null, as it is visited unchecked.
    visit(root);
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i))
            walk(child, visit);
}

// Compares the name without its folder. The result is empty when no job of that name has an issue;
// with several, the first one that has an issue counts.
QString issueOf(Workspace& workspace, const char* fileName)
{
    for (const auto& job : workspace.view.toolView()->model().jobs())
        if (job.url().filename() == fileName && job.issue)
            return QString::fromStdString(*job.issue);
    return {};
}

// Translates just the flags the tables ask about. A new flag has to be added here before a row can
// use its name: under states the row would fail, but under notStates it would pass without having
// looked at anything.
QStringList stateNames(const QAccessible::State& state)
{
    QStringList names;
    if (state.disabled)
        names << "disabled";
    if (state.focusable)
        names << "focusable";
    if (state.modal)
        names << "modal";
    if (state.selectable)
        names << "selectable";
    if (state.selected)
        names << "selected";
    return names;
}

} // namespace

// Lets the enum be a column of a test table. The macro has to stand at global scope, hence after
// the unnamed namespace.
Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(QAccessible::Role)

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    // Writes the movies before the first test, so that no single test bears the time this takes.
    void initTestCase() { movies(); }

    // A row gives a screen, a control and what its interface must report. The name is matched by
    // containment, so a row can leave out the parts that vary, while a description that is given
    // has to match whole.
    void controls_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("control"); // object name; on a sheet, one of the sheet's
        QTest::addColumn<int>("child");       // -1: the control itself
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");    // contained in the name
        QTest::addColumn<QString>("description"); // empty: not looked at
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("notStates");

        const QStringList none;
        QTest::newRow("about button") << Screen::Empty << "about" << -1 << QAccessible::Button
                                      << "About TovoExtract" << "" << QStringList{"focusable"} << QStringList{"disabled"};
        QTest::newRow("drop zone's open") << Screen::Empty << "dropZoneOpen" << -1 << QAccessible::Button
                                          << "Open Videos…" << "" << QStringList{"focusable"} << none;
        QTest::newRow("start, empty queue") << Screen::Empty << "startButton" << -1 << QAccessible::Button
                                            << "Start Extraction" << "" << QStringList{"disabled"} << none;
        QTest::newRow("format picker") << Screen::Empty << "formatPicker" << -1 << QAccessible::ComboBox << "Format"
                                       << "" << QStringList{"focusable"} << QStringList{"disabled"};
        // A picker's entries are its children, counted from 0. M4A is chosen before anybody has
        // touched the picker, so it is the selected one.
        QTest::newRow("format entry chosen") << Screen::Empty << "formatPicker" << 0 << QAccessible::ListItem << "M4A"
                                             << "" << QStringList{"selectable", "selected"} << none;
        QTest::newRow("format entry") << Screen::Empty << "formatPicker" << 2 << QAccessible::ListItem << "AIFF" << ""
                                      << QStringList{"selectable"} << QStringList{"selected"};

        QTest::newRow("queue") << Screen::Queued << "queueList" << -1 << QAccessible::List << "Video queue" << ""
                               << QStringList{"focusable"} << none;
        // The movie's 0.3 seconds read as 0:00.30, its language "eng" as en and its two channels
        // as 2 ch.
        QTest::newRow("row of one track") << Screen::Queued << "queueList" << 0 << QAccessible::ListItem
                                          << "one.mov, 0:00.30, Track 1 · en · 2 ch" << "" << none << none;
        QTest::newRow("row of three tracks") << Screen::Queued << "queueList" << 1 << QAccessible::ListItem
                                             << "three.mp4, 0:00.30, Track 1 ·" << "" << none << none;
        // The name goes on with the text of the job's issue, which exists only after the import.
        // controls() appends it, so the table doesn't repeat the wording.
        QTest::newRow("row with an issue") << Screen::Queued << "queueList" << 2 << QAccessible::ListItem
                                           << "missing.mov, " << "" << none << none;
        // The first trackPicker found has to be the one of three.mp4. The row of one.mov, with its
        // single track, adds no picker to the tab order either.
        QTest::newRow("track picker") << Screen::Queued << "trackPicker" << -1 << QAccessible::ComboBox
                                      << "Audio track for three.mp4" << "" << QStringList{"focusable"} << none;
        QTest::newRow("track entry") << Screen::Queued << "trackPicker" << 1 << QAccessible::ListItem << "Track 2 ·"
                                     << "" << QStringList{"selectable"} << QStringList{"selected"};
        QTest::newRow("remove") << Screen::Queued << "removeButton" << -1 << QAccessible::Button << "Remove one.mov"
                                << "" << QStringList{"focusable"} << QStringList{"disabled"};

        // controls() treats "sheet panel" specially and takes the panel itself instead of
        // searching for an object of that name.
        QTest::newRow("sheet") << Screen::Working << "sheet panel" << -1 << QAccessible::Dialog << "Extracting audio"
                               << "File 1 of 3 · 40%" << QStringList{"modal"} << none;
        // The description is the fraction given to hold(), so 0.4 reads as 40%.
        QTest::newRow("sheet's progress") << Screen::Working << "progress" << -1 << QAccessible::ProgressBar
                                          << "Extracting audio" << "40%" << none << QStringList{"focusable"};
        QTest::newRow("sheet's cancel") << Screen::Working << "dismiss" << -1 << QAccessible::Button << "Cancel" << ""
                                        << QStringList{"focusable"} << none;
        // The controls beneath the sheet are still found while work goes on, but have to report
        // themselves disabled.
        QTest::newRow("start while busy") << Screen::Working << "startButton" << -1 << QAccessible::Button
                                          << "Start Extraction" << "" << QStringList{"disabled"} << none;
        QTest::newRow("picker while busy") << Screen::Working << "trackPicker" << -1 << QAccessible::ComboBox
                                           << "Audio track for three.mp4" << "" << QStringList{"disabled"} << none;

        // Two of the three videos have audio to extract and one doesn't exist, hence 2 saved and 1
        // failed.
        QTest::newRow("results") << Screen::Results << "resultList" << -1 << QAccessible::List
                                 << "Results: 2 saved · 1 failed" << "" << QStringList{"focusable"} << none;
        QTest::newRow("saved result") << Screen::Results << "resultList" << 0 << QAccessible::ListItem
                                      << ".m4a — saved" << "" << none << none;
        QTest::newRow("failed result") << Screen::Results << "resultList" << 2 << QAccessible::ListItem
                                       << "missing.mov — failed: " << "" << none << none;
    }
    void controls()
    {
        QFETCH(Screen, screen);
        QFETCH(QString, control);
        QFETCH(int, child);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QStringList, states);
        QFETCH(QStringList, notStates);

        Workspace workspace;
        bringTo(workspace, screen);
        // The report comes from the running operation and reaches the sheet a little later.
        // Without this wait, the description could be read before the 40% has arrived.
        if (screen == Screen::Working)
            QTRY_COMPARE(workspace.part<ClampedLabel>("message")->text(), QString("File 1 of 3 · 40%"));
        // The sheet is searched before the window, so a name found in both means the sheet's
        // control. A name the sheet lacks, such as startButton while work goes on, falls back to
        // the window.
        QWidget* widget = control == "sheet panel" ? workspace.panel()
                          : workspace.panel() && workspace.part<QWidget>(control.toLatin1())
                              ? workspace.part<QWidget>(control.toLatin1())
                              : workspace.view.findChild<QWidget*>(control);
        QAccessibleInterface* subject = face(widget);
        QVERIFY2(subject, qPrintable(control));
        if (child >= 0)
            subject = subject->child(child);
        // Fails when the control has no child of that number, and prints how many children it has.
        QVERIFY2(subject, qPrintable(QString::number(face(widget)->childCount())));

        QCOMPARE(subject->role(), role);
        QString expected = name;
        if (control == "queueList" && child == 2)
            expected += issueOf(workspace, "missing.mov");
        QVERIFY2(subject->text(QAccessible::Name).contains(expected), qPrintable(subject->text(QAccessible::Name)));
        if (!description.isEmpty())
            QCOMPARE(subject->text(QAccessible::Description), description);
        const QStringList actual = stateNames(subject->state());
        for (const QString& state : states)
            QVERIFY2(actual.contains(state), qPrintable(state + " not in " + actual.join(',')));
        for (const QString& state : notStates)
            QVERIFY2(!actual.contains(state), qPrintable(state + " in " + actual.join(',')));
        // Both directions have to agree: going up from an entry and asking the parent for its
        // index must give the number used to come down.
        if (child >= 0)
            QCOMPARE(subject->parent()->indexOfChild(subject), child);
    }

    // Nothing that takes the focus goes unnamed, and no picture that only
    // decorates is in the tree; both in every state of the window.
    void everyFocusableControlIsNamed_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::newRow("empty") << Screen::Empty;
        QTest::newRow("queued") << Screen::Queued;
        QTest::newRow("working") << Screen::Working;
        QTest::newRow("results") << Screen::Results;
    }
    void everyFocusableControlIsNamed()
    {
        QFETCH(Screen, screen);
        Workspace workspace;
        bringTo(workspace, screen);
        int focusable = 0;
        // A check that fails in here returns from the visit of one node, so the walk still goes on
        // to the rest of the tree.
        walk(face(&workspace.view), [&](QAccessibleInterface* node) {
            QVERIFY(!TovoAccessible::isDecorative(node->object()));
            const QAccessible::State state = node->state();
            // Hidden controls can be in the tree too, marked invisible. They can't take the focus,
            // so they need no name.
            if (!state.focusable || state.invisible)
                return;
            ++focusable;
            // A control without a name of its own also passes when another element is related to
            // it as its label.
            const bool labelled = !node->relations(QAccessible::Label).isEmpty();
            QVERIFY2(!node->text(QAccessible::Name).isEmpty() || labelled,
                     qPrintable(node->object() ? node->object()->objectName() : QString("a picker's entry")));
        });
        // Guards against an empty success: had the walk reached hardly anything, no node would
        // have failed the checks above.
        QVERIFY(focusable >= 5);
    }

    // Tab reads the window as it is laid out: the header, each queued video
    // with its own controls, the settings and the start button.
    void tabReadsTheQueueInOrder()
    {
        // Importing in two goes makes the order hold for rows that join a queue which already has
        // one.
        Workspace workspace;
        import(workspace, {movies() / "one.mov"});
        import(workspace, {movies() / "three.mp4", movies() / "missing.mov"});

        // The list is a stop of its own ahead of its rows. Then one.mov adds just its remove
        // button, while three.mp4 has its track picker before the button.
        const QStringList expected{"About TovoExtract", "Open Videos…", "Clear", "Video queue", "Remove one.mov",
                                   "Audio track for three.mp4", "Remove three.mp4", "Remove missing.mov",
                                   "Format", "Quality", "Loudness", "Choose Folder…", "Start Extraction"};
        // Each attempt tabs through the whole window again, so this passes once a full round comes
        // out in the expected order.
        QTRY_COMPARE(tabNames(workspace), expected);
    }

    // When the sheet goes, a control of the window has the focus: the
    // results of a finished extraction, which are read with their summary,
    // else where the focus was or the button that goes on from there.
    void focusAfterWorkEnds_data()
    {
        // The word selects a branch of focusAfterWorkEnds(): those that start with "cancel" hold
        // an operation and stop it, "drop zone" goes through the file panel, and the two starts
        // run a real extraction.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("focused");
        QTest::newRow("extraction started by click") << "click start" << "resultList";
        QTest::newRow("extraction started from the keyboard") << "key start" << "resultList";
        QTest::newRow("extraction cancelled") << "cancel" << "startButton";
        // With nothing queued the start button is disabled and can't take the focus, so the button
        // that opens videos is expected instead.
        QTest::newRow("import cancelled on an empty queue") << "cancel empty" << "dropZoneOpen";
        QTest::newRow("import from the drop zone") << "drop zone" << "startButton";
    }
    void focusAfterWorkEnds()
    {
        QFETCH(QString, how);
        QFETCH(QString, focused);
        Workspace workspace;
        auto* start = workspace.view.findChild<QWidget*>("startButton");
        // As after a click elsewhere: no control had the focus when the work began.
        QApplication::focusWidget()->clearFocus();
        if (how == "drop zone") {
            // The scripted answer has to be waiting before the key opens the panel.
            workspace.desktop.videoAnswers.push_back(ScriptedDesktop::confirm({movies() / "one.mov"}));
            // The fixture's own handler would record, not import, what the panel gives.
            workspace.workbench.registerOpen(
                [&](Paths files) { workspace.view.toolView()->model().importFiles(std::move(files)); });
            auto* open = workspace.view.findChild<QWidget*>("dropZoneOpen");
            open->setFocus(Qt::TabFocusReason);
            QTest::keyClick(open, Qt::Key_Space);
            // Waits for the sheet to go as well as for the work to end, since the focus is judged
            // after the sheet has left.
            QTRY_VERIFY_WITH_TIMEOUT(!workspace.workbench.busy() && !workspace.view.sheetPanel(), taskTimeout);
        } else if (how.startsWith("cancel")) {
            // The queued job is all that tells the two cancelled cases apart. The file doesn't
            // exist, but it still makes a row.
            if (how == "cancel")
                import(workspace, {"/videos/missing one.mov"});
            workspace.hold();
            QTRY_VERIFY(workspace.sheetHasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            // Escape merely asks for the stop. The held operation ends after this gate opens, so
            // without it the workbench would stay busy.
            workspace.notice.open();
            QTRY_VERIFY(!workspace.workbench.busy());
        } else {
            import(workspace, {movies() / "one.mov"});
            // The key needs the focus on the button first, the click doesn't. Both have to end at
            // the results, so where the focus was before must make no difference.
            if (how == "key start") {
                start->setFocus(Qt::TabFocusReason);
                QTest::keyClick(start, Qt::Key_Space);
            } else {
                QTest::mouseClick(start, Qt::LeftButton);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!workspace.workbench.busy(), taskTimeout);
        }
        // There may be no focused control for a moment, and the next line would then call through
        // null.
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        QVERIFY(workspace.view.isAncestorOf(QApplication::focusWidget()));
        // Stays put once the window has settled.
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    }

    // An entry's press action chooses it as the arrow keys do: the job takes
    // the track, the row's name follows, and a disabled picker refuses.
    void pickerEntriesChooseAsTheKeyboardDoes()
    {
        Workspace workspace;
        import(workspace, {movies() / "three.mp4"});
        auto* picker = workspace.view.findChild<PickerBox*>("trackPicker");
        QSignalSpy activated(picker, &PickerBox::activated);
        // Entries count from 0, so child 2 is Track 3 and the job's track is expected to become 2.
        QAccessibleInterface* entry = face(picker)->child(2);
        QVERIFY(entry->actionInterface());
        QCOMPARE(entry->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

        const auto& model = workspace.view.toolView()->model();
        QCOMPARE(model.jobs().front().track, 2);
        // A choice made through the interface has to be announced as one made by hand is, and just
        // once.
        QCOMPARE(activated.size(), 1);
        QVERIFY(entry->state().selected);
        QVERIFY(!face(picker)->child(0)->state().selected);
        // The picker's parent is its row, whose name has to be made from the track now chosen.
        QVERIFY(face(picker->parentWidget())->text(QAccessible::Name).contains("Track 3"));

        // Up goes back by one entry, from 2 to 1.
        QTest::keyClick(picker, Qt::Key_Up);
        QCOMPARE(model.jobs().front().track, 1);
        QVERIFY(face(picker)->child(1)->state().selected);

        // A busy workbench disables the picker. The entry's interface, fetched earlier, has to
        // notice: it offers no action, and a press sent all the same leaves the track at 1.
        workspace.hold();
        QVERIFY(entry->actionInterface()->actionNames().isEmpty());
        entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(model.jobs().front().track, 1);
    }

    // A bar nobody can move offers no way to move it.
    void progressBarIsReadOnly()
    {
        Workspace workspace;
        workspace.hold(0.25, "File 1 of 4 · 25%");
        QTRY_VERIFY(workspace.panel());
        QAccessibleInterface* bar = face(workspace.part<QWidget>("progress"));
        // A value interface would include setting the value, so the bar has none. Its percentage
        // is read from the description instead.
        QVERIFY(!bar->valueInterface());
        const QStringList actions = bar->actionInterface() ? bar->actionInterface()->actionNames() : QStringList();
        QVERIFY(!actions.contains(QAccessibleActionInterface::increaseAction()));
        QVERIFY(!actions.contains(QAccessibleActionInterface::decreaseAction()));
    }

private:
    // Sends Tab keys until the focus is back at the first control, and gives the accessible names
    // in the order visited. It clears the focus first, so the round starts at the window's
    // beginning whatever had the focus before.
    static QStringList tabNames(Workspace& workspace)
    {
        QStringList names;
        if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        QWidget* first = nullptr;
        // A limit in case the round never closes. The order expected above has 13 names, well
        // below it.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &workspace.view, Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || now == first)
                break;
            if (!first)
                first = now;
            names << face(now)->text(QAccessible::Name);
        }
        return names;
    }
};

TOVO_THEMED_QTEST_MAIN(AccessibilityTest)

#include "AccessibilityTest.moc"
