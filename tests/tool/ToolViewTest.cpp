/*
 * Drives the tool's screen with synthetic clicks and key presses in a running event loop, and
 * compares what its widgets show with the model behind them. Most tests build a Screen, which
 * joins a scripted desktop, a Workbench and a ToolView in one window, act through its helpers, and
 * look widgets up by object name. Work on files runs as Workbench tasks, so the helpers that start
 * one wait for the bench to be idle before they return, and layout changes are awaited with the
 * QTRY macros. The table-driven tests describe what the user does as Steps, functions stored in a
 * data row and run later on a fresh Screen. The clips in movies() are shared by the whole run,
 * which is why tests that depend on output names write their own.
 */
#include "ClampedLabel.h"
#include "FocusRing.h"
#include "JobRow.h"
#include "PickerBox.h"
#include "QueueCard.h"
#include "ResultList.h"
#include "ScratchFolder.h"
#include "ScriptedDesktop.h"
#include "SettingsCard.h"
#include "Screenshots.h"
#include "ThemedTestMain.h"
#include "TimeLabel.h"
#include "ToolView.h"
#include "TovoButton.h"
#include "TovoStyle.h"
#include "Workbench.h"
#include "WorkspaceDropZone.h"

#include "MovieFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <optional>
#include <semaphore>

using Paths = std::vector<std::filesystem::path>;

namespace {

// Real inspection and extraction of short clips is quick, but not under the sanitizers.
constexpr int taskTimeout = 60000;

// The languages repeat after the third track: three tracks get eng, fre and ger, and a fourth
// would be eng again.
void writeMovie(const std::filesystem::path& path, int tracks)
{
    // A third of a second keeps real inspection and extraction quick, since many tests run both.
    fixture::MovieSpec spec{.video = true, .seconds = 0.3};
    const char* languages[] = {"eng", "fre", "ger"};
    for (int i = 0; i < tracks; ++i)
        spec.audio.push_back(fixture::AudioTrackSpec{
            .codec = fixture::Codec::aac, .channels = 2, .sampleRate = 48000, .language = languages[i % 3]});
    fixture::writeMovie(path, spec);
}

// Writes the three kinds of queued video into folder: one audio track, three
// audio tracks, and a name with nothing behind it, which is queued with an issue.
void writeMovies(const ScratchFolder& folder)
{
    // One track gives a row a plain label, several give it a picker; jobRows() checks both.
    writeMovie(folder / "one.mov", 1);
    writeMovie(folder / "three.mp4", 3);
}

// The videos most tests queue. Extractions write beside them, so a test that
// looks at output names makes a folder of its own.
const ScratchFolder& movies()
{
    // Declared before written, so the folder exists when the clips go into it, and both last until
    // the process ends.
    static ScratchFolder folder;
    // The comma expression runs writeMovies() for its effect and yields true. As the initialiser
    // of a static it runs once, on the first call, however many tests ask for the folder.
    static const bool written = (writeMovies(folder), true);
    Q_UNUSED(written);
    return folder;
}

// The screen as the workspace window holds it, below the window's header, on
// the window's ink background, with a desktop that answers as the test scripts it.
struct Screen {
    // The order of these members matters. The bench holds on to the desktop and the view is given
    // both, so they are built in that sequence; on the way out the window goes first and takes the
    // view with it while the bench and the desktop still exist.
    ScriptedDesktop desktop;
    Workbench bench{desktop};
    QWidget window;
    // A plain pointer, because the window becomes its parent when the constructor adds it to the
    // layout, and deletes it.
    ToolView* view = new ToolView(bench, desktop);

    // Passing false leaves the window hidden, for a test that has to act before the first show.
    explicit Screen(bool show = true)
    {
        // The workspace view's own backdrop, which the theme's window colour is not.
        QPalette backdrop = window.palette();
        backdrop.setColor(QPalette::Window, TovoStyle::ink());
        window.setPalette(backdrop);
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        // The workspace window is 940 × 620 with a 66 high header above the tool.
        window.resize(940, 554);
        if (show)
            this->show();
    }

    // Waits until the window is exposed, so that later clicks and visibility checks meet a window
    // that is really on screen.
    void show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    ToolModel& model() { return view->model(); }

    // Searches the whole tree under the view. The result is null when no child has both that name
    // and that type, so a wrong T looks the same as a missing widget.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return view->findChild<T*>(name);
    }

    // Asks whether the widget would be visible with the view on screen, so a hidden parent inside
    // the view counts as hidden but a hidden window doesn't. A missing widget counts as not shown.
    bool shows(const QString& name) const
    {
        auto* widget = find(name);
        return widget && widget->isVisibleTo(view);
    }

    // The job rows in the order the list lays them out.
    std::vector<JobRow*> rows() const
    {
        // Walks the layouts rather than calling findChildren(), whose order follows the parent's
        // child list and not the places the rows have on screen.
        std::vector<JobRow*> out;
        // The list holds its rows in blocks, each laid out on its own.
        const std::function<void(const QLayout*)> collect = [&](const QLayout* layout) {
            // Spacers have no widget, so item may be null; the cast passes null through and the
            // second branch tests for it. A widget that isn't a row is taken for a block and
            // searched through its own layout.
            for (int i = 0; i < layout->count(); ++i) {
                QWidget* item = layout->itemAt(i)->widget();
                if (auto* row = qobject_cast<JobRow*>(item))
                    out.push_back(row);
                else if (item && item->layout())
                    collect(item->layout());
            }
        };
        collect(find<QScrollArea>("queueList")->widget()->layout());
        return out;
    }

    // Opens files and returns once they are queued. A file that can't be read still counts, as it
    // is queued with an issue, so the queue has to grow in either case. The count is taken first
    // because a test may import into a queue that already has jobs.
    void import(Paths files)
    {
        const auto before = model().jobs().size();
        bench.open(std::move(files));
        QTRY_VERIFY_WITH_TIMEOUT(!bench.busy(), taskTimeout);
        QVERIFY(model().jobs().size() > before);
    }

    // The bench must be busy straight after the click. Without that check a click on a disabled
    // button would do nothing, and the wait below would pass at once as if a batch had run.
    void extract()
    {
        QTest::mouseClick(find("startButton"), Qt::LeftButton);
        QVERIFY(bench.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!bench.busy(), taskTimeout);
    }

    // Picks an entry as the user does with the keyboard, so that only
    // what the picker reports as the user's choice reaches the model.
    void choose(const QString& pickerName, const QString& entry)
    {
        auto* picker = find<PickerBox>(pickerName);
        QVERIFY(picker);
        const int target = picker->findText(entry);
        // findText() gives -1 for an unknown entry, an index the arrow keys can't reach, so
        // without this check the loop would never end.
        QVERIFY2(target >= 0, qPrintable(entry));
        // Moves one entry per key, so the picker passes through those in between: from M4A to FLAC
        // it goes by WAV and AIFF.
        while (picker->currentIndex() != target)
            QTest::keyClick(picker, picker->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }

    // The answer has to be waiting before the click, because the click is what opens the folder
    // panel. The folder needn't exist, as the tests that choose one don't extract into it.
    void chooseFolder(std::filesystem::path folder)
    {
        desktop.folderAnswers.push_back(ScriptedDesktop::confirm({std::move(folder)}));
        QTest::mouseClick(find("chooseFolderButton"), Qt::LeftButton);
    }
};

using Step = std::function<void(Screen&)>;

// The paths are captured by value, since the step sits in a data table and runs long after the
// argument is gone. Each run hands import() a copy of its own.
Step importing(Paths files)
{
    return [files](Screen& screen) { screen.import(files); };
}
Step choosing(QString picker, QString entry)
{
    return [=](Screen& screen) { screen.choose(picker, entry); };
}
const Step extracting = [](Screen& screen) { screen.extract(); };
const Step choosingFolder = [](Screen& screen) { screen.chooseFolder("/music/chosen"); };
// The reset button is shown while a folder is chosen, so this step belongs after choosingFolder.
const Step resettingFolder = [](Screen& screen) {
    QTest::mouseClick(screen.find("resetFolderButton"), Qt::LeftButton);
};
// Needs at least one row, as front() of an empty list is undefined; an importing step has to come
// first.
const Step removingFirst = [](Screen& screen) {
    QTest::mouseClick(screen.rows().front()->findChild<TovoButton*>("removeButton"), Qt::LeftButton);
};
const Step clearing = [](Screen& screen) { QTest::mouseClick(screen.find("clearButton"), Qt::LeftButton); };

// The names visibility() checks in every data row. One that a row doesn't list as shown must be
// hidden there, so a control added here has to be added to the rows that show it.
const QStringList controls{"clearButton",       "dropZone",        "queueList",          "formatPicker",
                           "qualityPicker",     "bitRateCaption",  "sampleRatePicker",   "bitDepthPicker",
                           "loudnessPicker",    "loudnessCaption",
                           "chooseFolderButton", "resetFolderButton", "resultSummary",    "resultList",
                           "revealButton",      "startButton"};
// What the screen shows in each state of the table; the rows add what their own state brings.
const QStringList always{"formatPicker",    "qualityPicker",      "loudnessPicker",
                         "loudnessCaption", "chooseFolderButton", "startButton"};

// Reads the text of whichever kind of widget a name leads to. ClampedLabel is tried apart from
// QLabel, so callers needn't know which one a caption is. A null widget or another kind gives a
// null string, so a missing caption fails the comparison instead of crashing.
QString text(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* clamped = qobject_cast<ClampedLabel*>(widget))
        return clamped->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data runs
// before its namesake and fills the table, and the test is then called once for each row.
class ToolViewTest : public QObject {
    Q_OBJECT

private slots:
    void timeLabels_data();
    void timeLabels();
    void visibility_data();
    void visibility();
    void busyDisablesTheWholeScreen_data();
    void busyDisablesTheWholeScreen();
    void filesOpenedBeforeShowingArriveOnShow();
    void dropZoneOpensThePanel();
    void jobRows();
    void trackPickerWritesIntoItsOwnJob();
    void cutTextShowsWholeInItsTooltip();
    void bitRateCaption_data();
    void bitRateCaption();
    void pcmPickersFollowTheSettings();
    void loudnessPickerSetsTheTarget();
    void destination();
    void resultsOfARealBatch();
    void resultLines_data();
    void resultLines();
    void resultListScrollsPastItsLimit();
    void listsShowTheirFocus();
    void aClickThatRemovesTheFocusLeavesNoRing_data();
    void aClickThatRemovesTheFocusLeavesNoRing();
    void theSmallestWindowKeepsTheSpacings();
    void aLongQueueComesInSlices_data();
    void aLongQueueComesInSlices();
    void screenshots();
};

void ToolViewTest::timeLabels_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("label");

    QTest::newRow("zero") << 0.0 << "0:00.00";
    // Negative zero compares equal to zero, so it must neither show a sign nor fall among the
    // negative times.
    QTest::newRow("negative zero") << -0.0 << "0:00.00";
    QTest::newRow("minute and a half second") << 75.5 << "1:15.50";
    QTest::newRow("ten minutes") << 600.0 << "10:00.00";
    // There is no hours field: 3725.25 seconds are 62 whole minutes, which make 3720, and 5.25
    // seconds.
    QTest::newRow("minutes past the hour") << 3725.25 << "62:05.25";
    // Rounding would turn 59.999 into 60.00, a seconds field that can't exist beside a minute of
    // 0; cutting gives 59.99.
    QTest::newRow("hundredths truncated") << 59.999 << "0:59.99";
    // The double nearest to 1.15 lies just below it, at about 1.1499999999999999, so cutting to
    // hundredths gives 1.14.
    QTest::newRow("truncated in double precision") << 1.15 << "0:01.14";
    QTest::newRow("negative") << -1.0 << "—";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "—";
    // Every ordered comparison with NaN is false, so a test for negative values alone would let it
    // through.
    QTest::newRow("not a number") << std::nan("") << "—";
    // 2 to the power 63 is one more than a signed 64-bit integer can hold, so it has no whole
    // seconds to show.
    QTest::newRow("past whole seconds") << std::ldexp(1.0, 63) << "—";
    // 2 to the power 62 is 4611686018427387904 and still fits. Divided by 60 it gives
    // 76861433640456465 minutes, with 4 seconds left over.
    QTest::newRow("last whole seconds") << std::ldexp(1.0, 62) << "76861433640456465:04.00";
}

void ToolViewTest::timeLabels()
{
    QFETCH(double, seconds);
    QFETCH(QString, label);
    QCOMPARE(QString::fromStdString(timeLabel(seconds)), label);
}

// Each row gives the steps to run, the controls that are then shown, and which of the start and
// reveal buttons are enabled. The enabled column speaks for those two buttons alone.
void ToolViewTest::visibility_data()
{
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("enabled");

    const auto& m = movies();
    const QStringList results{"resultSummary", "resultList", "revealButton"};
    // A row lists either these or dropZone: the zone is shown just when nothing is queued.
    const QStringList queue{"clearButton", "queueList"};

    QTest::newRow("empty queue") << std::vector<Step>{} << always + QStringList{"dropZone", "bitRateCaption"}
                                 << QStringList{};
    QTest::newRow("queued") << std::vector{importing({m / "one.mov"})} << always + queue + QStringList{"bitRateCaption"}
                            << QStringList{"startButton"};
    // A queue with nothing but unreadable files can still be started; the issue then becomes a
    // failed result.
    QTest::newRow("only jobs with issues") << std::vector{importing({m / "missing.mov"})}
                                           << always + queue + QStringList{"bitRateCaption"}
                                           << QStringList{"startButton"};
    // The PCM formats put the rate and depth pickers where the lossy ones show the bit rate
    // caption.
    QTest::newRow("WAV") << std::vector{choosing("formatPicker", "WAV")}
                         << always + QStringList{"dropZone", "sampleRatePicker", "bitDepthPicker"} << QStringList{};
    QTest::newRow("AIFF") << std::vector{choosing("formatPicker", "AIFF")}
                          << always + QStringList{"dropZone", "sampleRatePicker", "bitDepthPicker"} << QStringList{};
    // Goes by way of AIFF so that the pickers have been shown once and have to be hidden again.
    QTest::newRow("back to M4A") << std::vector{choosing("formatPicker", "AIFF"), choosing("formatPicker", "M4A")}
                                 << always + QStringList{"dropZone", "bitRateCaption"} << QStringList{};
    QTest::newRow("folder chosen") << std::vector{choosingFolder}
                                   << always + QStringList{"dropZone", "bitRateCaption", "resetFolderButton"}
                                   << QStringList{};
    QTest::newRow("folder reset") << std::vector{choosingFolder, resettingFolder}
                                  << always + QStringList{"dropZone", "bitRateCaption"} << QStringList{};
    // One saved file among the results is enough to enable the reveal button.
    QTest::newRow("results with an output")
        << std::vector{importing({m / "one.mov", m / "missing.mov"}), extracting}
        << always + queue + results + QStringList{"bitRateCaption"} << QStringList{"startButton", "revealButton"};
    // Nothing was saved, so the reveal button is shown with the results but stays disabled.
    QTest::newRow("results without an output") << std::vector{importing({m / "missing.mov"}), extracting}
                                               << always + queue + results + QStringList{"bitRateCaption"}
                                               << QStringList{"startButton"};
    // Removing the last job empties the queue and disables the start button, yet the results and
    // the file they point to remain.
    QTest::newRow("only job removed, results stay")
        << std::vector{importing({m / "one.mov"}), extracting, removingFirst}
        << always + results + QStringList{"dropZone", "bitRateCaption"} << QStringList{"revealButton"};
    // Clear differs from Remove here: it takes the results away along with the jobs.
    QTest::newRow("cleared") << std::vector{importing({m / "one.mov"}), extracting, clearing}
                             << always + QStringList{"dropZone", "bitRateCaption"} << QStringList{};
}

void ToolViewTest::visibility()
{
    QFETCH(std::vector<Step>, steps);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, enabled);

    Screen screen;
    for (const auto& step : steps) {
        step(screen);
        // A failed QVERIFY inside a step returns from that helper and not from this function, so
        // the loop has to ask before it runs the next step on a screen in an unknown state.
        if (QTest::currentTestFailed())
            return;
    }

    for (const QString& name : controls) {
        // Hidden controls must exist too; otherwise a misspelt name would pass as not shown.
        QVERIFY2(screen.find(name), qPrintable(name));
        QVERIFY2(screen.shows(name) == shown.contains(name), qPrintable(name));
    }
    // Checked whether the button is shown or not, so a reveal button hidden for want of results
    // has to be disabled as well.
    for (const QString& name : QStringList{"startButton", "revealButton"})
        QVERIFY2(screen.find(name)->isEnabled() == enabled.contains(name), qPrintable(name));
    QVERIFY(screen.find("toolScreen")->isEnabled());
}

void ToolViewTest::busyDisablesTheWholeScreen_data()
{
    // The number picks the path through the test: 0 leaves the queue empty, 2 queues both clips
    // and extracts them, and anything above 2 queues that many copies and also checks scrolling.
    QTest::addColumn<int>("videos");
    QTest::newRow("empty queue") << 0;
    QTest::newRow("queue and results") << 2;
    // Rows out of view are left enabled; those that come into view look disabled too.
    QTest::newRow("long queue") << 200;
}

// Holds a task open on a semaphore, checks that the screen is disabled meanwhile, then lets the
// task end and checks that everything comes back.
void ToolViewTest::busyDisablesTheWholeScreen()
{
    QFETCH(int, videos);
    const bool queued = videos > 0;

    Screen screen;
    if (videos == 2) {
        screen.import({movies() / "one.mov", movies() / "three.mp4"});
        screen.extract();
        QVERIFY(screen.find("revealButton")->isEnabled());
    } else if (queued) {
        // The same path many times over makes as many separate jobs. This clip has three tracks,
        // so each row brings a picker to check.
        screen.import(Paths(std::size_t(videos), movies() / "three.mp4"));
        // import() waits for the bench, while the rows of a long queue are still being built over
        // later turns of the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.find<QueueCard>("queueCard")->building(), taskTimeout);
    }
    // The rows a person can see, now or after a scroll.
    const auto inView = [&] {
        // visibleRegion() is empty for a row scrolled wholly out of the list. The result goes
        // stale with the next scroll, so callers ask again after one.
        QList<QWidget*> controls;
        for (auto* row : screen.view->findChildren<JobRow*>())
            if (!row->visibleRegion().isEmpty())
                controls << row->findChildren<QWidget*>();
        return controls;
    };

    // A task that runs until the test lets it end.
    std::binary_semaphore done(0);
    // A failed check returns early from the test. The guard then releases the task, which would
    // otherwise stay blocked in acquire().
    auto release = qScopeGuard([&] { done.release(); });
    // The task ignores its stop token, so done alone decides when it ends. It has to run off the
    // main thread, as this function goes on to the checks below while it waits.
    screen.bench.perform<int>(
        "Holding",
        [&](const Workbench::Progress&, std::stop_token) {
            done.acquire();
            return 0;
        },
        [](int) {});
    QVERIFY(screen.bench.busy());

    auto buttons = screen.find<SettingsCard>("settingsCard")->findChildren<QAbstractButton*>();
    auto pickers = screen.find<SettingsCard>("settingsCard")->findChildren<QComboBox*>();
    // These two sit outside the settings card, so the search above doesn't find them.
    buttons << screen.find<QAbstractButton>("clearButton") << screen.find<QAbstractButton>("dropZoneOpen");
    for (QWidget* control : inView()) {
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            buttons << button;
        else if (auto* picker = qobject_cast<QComboBox*>(control))
            pickers << picker;
    }
    // The loops below would pass on empty lists, so this makes sure there was something to check.
    QVERIFY(buttons.size() >= 4);
    // Format, quality, rate, depth and loudness, and the rows' track pickers.
    QCOMPARE(pickers.size() >= 6, queued);
    for (auto* button : buttons)
        QVERIFY2(!button->isEnabled(), qPrintable(button->text()));
    for (auto* picker : pickers)
        QVERIFY2(!picker->isEnabled(), qPrintable(picker->objectName()));
    QScrollBar* bar = screen.find<QScrollArea>("queueList")->verticalScrollBar();
    QVERIFY(!bar->isEnabled());

    if (videos > 2) {
        // Scrolled to the end while working: the rows there look disabled too.
        bar->setValue(bar->maximum());
        // Lets the scroll take effect, and the rows it brings into view be disabled, before they
        // are looked at. setValue() moves the bar even though it is disabled.
        QCoreApplication::processEvents();
        const auto shown = inView();
        // Guards the loop after it against passing on an empty list.
        QVERIFY(!shown.isEmpty());
        for (QWidget* control : shown)
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        // The queue holds still while working.
        screen.model().removeJob(screen.model().jobs().front().id());
        screen.model().clear();
        // Both calls must have been ignored: 200 jobs before them, 200 after.
        QCOMPARE(screen.model().jobs().size(), std::size_t(videos));
    }

    // Dismissed before the release below, because a binary semaphore holds at most one. A second
    // release from the guard could exceed that, which is undefined.
    release.dismiss();
    done.release();
    QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);
    // Covers the rows out of view as well, so a row disabled when it was scrolled in can't be left
    // that way.
    for (auto* row : screen.view->findChildren<JobRow*>())
        for (auto* control : row->findChildren<QWidget*>())
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(bar->isEnabled());
    QVERIFY(screen.find("formatPicker")->isEnabled());
    QVERIFY(screen.find("chooseFolderButton")->isEnabled());
    // With an empty queue the start button stays disabled after the work ends, as there is nothing
    // to extract.
    QCOMPARE(screen.find("startButton")->isEnabled(), queued);
}

void ToolViewTest::filesOpenedBeforeShowingArriveOnShow()
{
    Screen screen(false);
    screen.bench.open({movies() / "one.mov", movies() / "three.mp4"});
    // Files opened while the window is hidden are kept until it is shown, and don't reach the
    // model yet.
    QVERIFY(screen.model().jobs().empty());

    screen.show();
    // Waits for the jobs and not for the bench: an idle bench wouldn't tell whether the files had
    // arrived or had yet to be taken up.
    QTRY_VERIFY_WITH_TIMEOUT(screen.model().jobs().size() == 2, taskTimeout);
    QTRY_VERIFY(screen.shows("queueList"));
    QCOMPARE(screen.rows().size(), std::size_t(2));
}

void ToolViewTest::dropZoneOpensThePanel()
{
    Screen screen;
    auto* zone = screen.find<WorkspaceDropZone>("dropZone");
    QVERIFY(zone);
    QCOMPARE(zone->openButton()->text(), QStringLiteral("Open Videos…"));
    QCOMPARE(zone->findChildren<QLabel*>().size() >= 2, true);
    QStringList texts;
    for (auto* label : zone->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains("Drop videos here"));
    QVERIFY(texts.contains("MP4, MOV and M4V"));

    // Put in place before the click that opens the panel, as in chooseFolder().
    screen.desktop.videoAnswers.push_back(ScriptedDesktop::confirm({movies() / "one.mov"}));
    QTest::mouseClick(zone->openButton(), Qt::LeftButton);
    // One click opens exactly one panel.
    QCOMPARE(screen.desktop.videoPanels, 1);
    QTRY_VERIFY_WITH_TIMEOUT(screen.model().jobs().size() == 1, taskTimeout);
    // The zone gives way to the queue as soon as there is a job.
    QTRY_VERIFY(!screen.shows("dropZone"));
}

void ToolViewTest::jobRows()
{
    Screen screen;
    screen.import({movies() / "missing.mov", movies() / "one.mov", movies() / "three.mp4"});
    const auto& jobs = screen.model().jobs();
    const auto rows = screen.rows();
    QCOMPARE(rows.size(), std::size_t(3));

    struct Expected {
        QString name;
        bool issue;
        bool picker;
        bool label;
    };
    // In the order the files are opened. A row has a picker or a label, never both, and the
    // unreadable file has neither, as it has no tracks to name.
    const Expected expected[] = {
        {"missing.mov", true, false, false}, {"one.mov", false, false, true}, {"three.mp4", false, true, false}};
    // Row i must belong to job i, so this loop also checks that the list keeps the model's order.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& job = jobs[i];
        const auto& want = expected[i];
        auto* row = rows[i];
        QCOMPARE(row->jobId(), job.id());
        QCOMPARE(row->findChild<ClampedLabel*>("fileName")->text(), want.name);

        auto* detail = row->findChild<ClampedLabel*>("jobDetail");
        // Comes before the branch because a mismatch returns here, before an empty issue could be
        // dereferenced.
        QCOMPARE(job.issue.has_value(), want.issue);
        if (want.issue) {
            QCOMPARE(detail->text(), QString::fromStdString(*job.issue));
            QCOMPARE(detail->colour(), QColor(0xFF, 0x9F, 0x0A));
        } else {
            QCOMPARE(detail->text(), QString::fromStdString(timeLabel(job.duration)));
            QCOMPARE(detail->colour(), TovoStyle::muted());
        }

        auto* picker = row->findChild<PickerBox*>("trackPicker");
        QCOMPARE(picker != nullptr, want.picker);
        if (picker) {
            // The file name is part of what a screen reader hears, as the pickers of several rows
            // would otherwise sound alike; the Remove button does the same.
            QCOMPARE(picker->accessibleName(), "Audio track for " + want.name);
            QCOMPARE(picker->count(), int(job.tracks.size()));
            // Entry t has to be track t, since the picker's index is what ends up in the job's
            // track field.
            for (int t = 0; t < picker->count(); ++t)
                QCOMPARE(picker->itemText(t), QString::fromStdString(job.tracks[std::size_t(t)].label()));
        }
        auto* label = row->findChild<ClampedLabel*>("trackLabel");
        QCOMPARE(label != nullptr, want.label);
        if (label)
            QCOMPARE(label->text(), QString::fromStdString(job.tracks.front().label()));

        auto* remove = row->findChild<TovoButton*>("removeButton");
        QCOMPARE(remove->text(), QStringLiteral("Remove"));
        QCOMPARE(remove->accessibleName(), "Remove " + want.name);
    }
}

// The track picker takes the room a wide window gives it; where a name or a
// label still has to be cut, its tooltip and its accessible name hold it whole.
void ToolViewTest::cutTextShowsWholeInItsTooltip()
{
    ScratchFolder folder;
    // 102 characters in all: too long for a row in a small window, yet short enough for a file
    // name on common file systems.
    const QString longName = QString(90, 'n') + QStringLiteral(" holiday.mp4");
    std::filesystem::copy_file(movies() / "three.mp4", folder / longName.toStdString());
    Screen screen;
    screen.import({folder / longName.toStdString()});
    auto* picker = screen.rows().front()->findChild<PickerBox*>("trackPicker");
    auto* name = screen.rows().front()->findChild<ClampedLabel*>("fileName");

    screen.window.resize(1900, 900);
    // The window is wide enough for the picker to get the width it asks for. Layout follows the
    // resize in later events, hence the retry.
    QTRY_COMPARE(picker->width(), picker->sizeHint().width());
    QVERIFY(picker->toolTip().isEmpty());
    QVERIFY(!name->isCut());
    QVERIFY(name->toolTip().isEmpty());

    // 504 high, the window's smallest height of 570 less the 66 of its header. At this width the
    // name is already cut.
    screen.window.resize(900, 570 - 66);
    QTRY_VERIFY(name->isCut());
    QCOMPARE(name->toolTip(), longName);
    QCOMPARE(name->accessibleName(), longName);
    // Narrower still, until the picker too has less than it asks for and needs its tooltip.
    screen.window.resize(700, 570 - 66);
    QTRY_VERIFY(picker->width() < picker->sizeHint().width());
    QCOMPARE(picker->toolTip(), picker->currentText());
}

void ToolViewTest::trackPickerWritesIntoItsOwnJob()
{
    Screen screen;
    // The same file twice, so the two jobs differ by id alone. A picker tied to its job by path
    // would write into the wrong one.
    screen.import({movies() / "three.mp4", movies() / "three.mp4"});
    const auto rows = screen.rows();
    QCOMPARE(rows.size(), std::size_t(2));
    auto* first = rows[0]->findChild<PickerBox*>("trackPicker");
    auto* second = rows[1]->findChild<PickerBox*>("trackPicker");
    QVERIFY(first && second);

    // Two presses take the second picker from track 0 to track 2.
    QTest::keyClick(second, Qt::Key_Down);
    QTest::keyClick(second, Qt::Key_Down);
    QCOMPARE(screen.model().jobs()[1].track, 2);
    QCOMPARE(screen.model().jobs()[0].track, 0);
    QTest::keyClick(first, Qt::Key_Down);
    QCOMPARE(screen.model().jobs()[0].track, 1);
    QCOMPARE(screen.model().jobs()[1].track, 2);

    // Choosing a track rebuilds no row: the pickers keep what they show.
    QCOMPARE(screen.rows(), rows);
    QCOMPARE(second->currentIndex(), 2);

    // Removing the first job leaves the second's row, still on its track.
    const Uuid kept = screen.model().jobs()[1].id();
    // The first row and its picker are on their way out after this click, so neither is used
    // below; second belongs to the row that stays.
    QTest::mouseClick(rows[0]->findChild<TovoButton*>("removeButton"), Qt::LeftButton);
    QCOMPARE(screen.model().jobs().size(), std::size_t(1));
    QCOMPARE(screen.model().jobs()[0].id(), kept);
    QCOMPARE(screen.rows(), std::vector<JobRow*>{rows[1]});
    QCOMPARE(second->currentIndex(), 2);

    // A row's pop-up list is built when first opened, in the picker's font.
    QVERIFY(second->findChildren<QAbstractItemView*>().isEmpty());
    // view() creates the list itself when there is none, so it can be called only after the check
    // that none exists.
    second->showPopup();
    QCOMPARE(second->view()->font(), second->font());
    QCOMPARE(second->view()->currentIndex().row(), 2);
    second->hidePopup();
}

// For the three lossy formats, Original names the same rate as High for audio it has to convert:
// 256 for M4A, 320 for MP3 and 160 for Opus.
void ToolViewTest::bitRateCaption_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("caption");

    // A null quality leaves the picker alone, so this row checks the state of a new screen, which
    // has to match Standard.
    QTest::newRow("first show") << "M4A" << QString() << "160 kbps AAC";
    QTest::newRow("small") << "M4A" << "Small" << "96 kbps AAC";
    QTest::newRow("standard") << "M4A" << "Standard" << "160 kbps AAC";
    QTest::newRow("high") << "M4A" << "High" << "256 kbps AAC";
    QTest::newRow("original") << "M4A" << "Original" << "Keeps AAC audio as it is; other audio at 256 kbps";
    QTest::newRow("speech") << "M4A" << "Speech" << "64 kbps AAC, one channel, for speech-to-text tools";
    QTest::newRow("MP3 small") << "MP3" << "Small" << "128 kbps MP3";
    QTest::newRow("MP3 standard") << "MP3" << "Standard" << "192 kbps MP3";
    QTest::newRow("MP3 high") << "MP3" << "High" << "320 kbps MP3";
    QTest::newRow("MP3 original") << "MP3" << "Original" << "Keeps MP3 audio as it is; other audio at 320 kbps";
    QTest::newRow("Opus small") << "Opus" << "Small" << "64 kbps Opus";
    QTest::newRow("Opus high") << "Opus" << "High" << "160 kbps Opus";
    QTest::newRow("Opus original") << "Opus" << "Original" << "Keeps Opus audio as it is; other audio at 160 kbps";
    QTest::newRow("Opus speech") << "Opus" << "Speech" << "32 kbps Opus, one channel, for speech-to-text tools";
    // FLAC has no bit rate to name, so its captions speak of sample rates instead.
    QTest::newRow("FLAC original") << "FLAC" << "Original"
                                   << "Keeps FLAC audio as it is; other audio at each video’s sample rate";
    QTest::newRow("FLAC speech") << "FLAC" << "Speech" << "One channel at 16 kHz, for speech-to-text tools";
}

void ToolViewTest::bitRateCaption()
{
    QFETCH(QString, format);
    QFETCH(QString, quality);
    QFETCH(QString, caption);

    Screen screen;
    if (format != "M4A")
        screen.choose("formatPicker", format);
    if (!quality.isEmpty())
        screen.choose("qualityPicker", quality);
    QCOMPARE(text(screen.find("bitRateCaption")), caption);
    // The null quality of the first row stands for the default, Standard.
    QCOMPARE(screen.find<PickerBox>("qualityPicker")->currentText(),
             quality.isEmpty() ? QStringLiteral("Standard") : quality);
    QCOMPARE(screen.find<PickerBox>("formatPicker")->currentText(), format);
    // MP3 and Opus have no rate or depth to pick, as M4A hasn't.
    const bool lossy = format == "M4A" || format == "MP3" || format == "Opus";
    // FLAC shows the rate picker with Speech but not with Original, which takes the rate from the
    // video. The lossy formats don't show it with any quality.
    QCOMPARE(screen.shows("sampleRatePicker"), !lossy && quality != "Original");
}

// Walks one screen through a chain of choices, each starting from the settings the one before left
// behind, so the order of the steps matters.
void ToolViewTest::pcmPickersFollowTheSettings()
{
    Screen screen;
    auto* format = screen.find<PickerBox>("formatPicker");
    QStringList kinds;
    for (int i = 0; i < format->count(); ++i)
        kinds << format->itemText(i);
    // The order counts as well as the names, as it is what the arrow keys step through.
    QCOMPARE(kinds, (QStringList{"M4A", "WAV", "AIFF", "FLAC", "MP3", "Opus"}));
    auto* quality = screen.find<PickerBox>("qualityPicker");
    QCOMPARE(quality->accessibleName(), QStringLiteral("Quality"));
    QStringList qualities;
    for (int i = 0; i < quality->count(); ++i)
        qualities << quality->itemText(i);
    QCOMPARE(qualities, (QStringList{"Small", "Standard", "High", "Original", "Speech"}));

    screen.choose("formatPicker", "WAV");
    auto* rate = screen.find<PickerBox>("sampleRatePicker");
    auto* bits = screen.find<PickerBox>("bitDepthPicker");
    QCOMPARE(rate->accessibleName(), QStringLiteral("Sample rate"));
    QCOMPARE(bits->accessibleName(), QStringLiteral("Bit depth"));
    QCOMPARE(rate->currentText(), QStringLiteral("44.1 kHz"));
    QCOMPARE(bits->currentText(), QStringLiteral("16 bit"));

    // A quality preset moves the PCM pickers with the settings.
    screen.choose("qualityPicker", "High");
    QCOMPARE(rate->currentText(), QStringLiteral("48 kHz"));
    QCOMPARE(bits->currentText(), QStringLiteral("24 bit"));

    // Overrides two values the preset has just set. The quality stays at High, while the model has
    // to hold the rate and depth picked here.
    screen.choose("sampleRatePicker", "44.1 kHz");
    screen.choose("bitDepthPicker", "16 bit");
    QCOMPARE(screen.model().settings().rate, 44100);
    QCOMPARE(screen.model().settings().bits, 16);
    QVERIFY(screen.model().settings().kind == AudioKind::wav);

    // Original takes each video's own rate and depth: the pickers give way to a line saying so.
    screen.choose("qualityPicker", "Original");
    QVERIFY(!screen.shows("sampleRatePicker"));
    QVERIFY(!screen.shows("bitDepthPicker"));
    auto* caption = screen.find<ClampedLabel>("bitRateCaption");
    QCOMPARE(caption->text(), QStringLiteral("Keeps each video’s sample rate; 24 bits for deeper sources"));
    // It wraps whole onto as many lines as it needs, in the smallest window too.
    screen.window.resize(900, 570 - 66);
    QTRY_VERIFY(caption->shownLines().size() > 1);
    QVERIFY(!caption->isCut());
    // The lines joined by single spaces give back the whole caption, which shows that it broke at
    // spaces and lost nothing.
    QCOMPARE(caption->shownLines().join(' '), caption->text());

    // Speech's 16 kHz shows in the rate picker while Speech is chosen, and only then.
    screen.choose("qualityPicker", "Speech");
    QVERIFY(screen.shows("sampleRatePicker"));
    QCOMPARE(rate->currentText(), QStringLiteral("16 kHz"));
    QCOMPARE(bits->currentText(), QStringLiteral("16 bit"));
    QCOMPARE(caption->text(), QStringLiteral("One channel at 16 kHz, for speech-to-text tools"));
    // choose() gets here with the Up key, by way of Original and High, so the rate has been
    // through their settings too.
    screen.choose("qualityPicker", "Standard");
    QCOMPARE(rate->currentText(), QStringLiteral("48 kHz"));
    // -1 means that no entry carries this rate: the 16 kHz one went with Speech.
    QCOMPARE(rate->findData(qint64(16000)), -1);
}

// Checks the round trip from Off to a target and back, where Off is an empty optional in the
// settings and not a target of zero.
void ToolViewTest::loudnessPickerSetsTheTarget()
{
    Screen screen;
    auto* picker = screen.find<PickerBox>("loudnessPicker");
    QCOMPARE(picker->accessibleName(), QStringLiteral("Loudness"));
    QStringList entries;
    for (int i = 0; i < picker->count(); ++i)
        entries << picker->itemText(i);
    // The entries use the true minus sign (U+2212) and not a hyphen. choose() looks entries up by
    // their text, so its callers have to use the same character.
    QCOMPARE(entries, (QStringList{"Off", "Podcast −16 LUFS", "Streaming −14 LUFS", "Broadcast −23 LUFS"}));
    QCOMPARE(picker->currentText(), QStringLiteral("Off"));
    QVERIFY(!screen.model().settings().loudness);
    QCOMPARE(text(screen.find("loudnessCaption")), QStringLiteral("Each video keeps its own level"));

    screen.choose("loudnessPicker", "Broadcast −23 LUFS");
    // Checked before the arrow operators below, which need a value in the optional.
    QVERIFY(screen.model().settings().loudness);
    QCOMPARE(screen.model().settings().loudness->integrated, -23.0);
    QCOMPARE(screen.model().settings().loudness->truePeak, -1.0);
    // Both numbers of the target are spelled out: −23 is the integrated loudness, −1 the true
    // peak.
    QCOMPARE(text(screen.find("loudnessCaption")),
             QStringLiteral("One gain to −23 LUFS; true peaks held at −1 dBTP"));
    // The other settings stay as they were.
    QCOMPARE(screen.find<PickerBox>("qualityPicker")->currentText(), QStringLiteral("Standard"));

    screen.choose("loudnessPicker", "Off");
    QVERIFY(!screen.model().settings().loudness);
    QCOMPARE(picker->currentText(), QStringLiteral("Off"));
}

void ToolViewTest::destination()
{
    Screen screen;
    auto* destination = screen.find<ClampedLabel>("destination");
    QCOMPARE(destination->text(), QStringLiteral("Each video’s source folder"));

    screen.chooseFolder("/music/Extracted audio");
    QCOMPARE(destination->text(), QStringLiteral("/music/Extracted audio"));
    QVERIFY(screen.shows("resetFolderButton"));

    // A long path wraps onto two lines at most and ends in an ellipsis.
    const std::string deep(300, 'x');
    // A name of 300 characters without a space can't wrap between words, so the label has to break
    // inside it and still stop at two lines.
    screen.chooseFolder("/music/" + deep);
    const QStringList lines = destination->shownLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.back().endsWith(QStringLiteral("…")));

    QTest::mouseClick(screen.find("resetFolderButton"), Qt::LeftButton);
    QCOMPARE(destination->text(), QStringLiteral("Each video’s source folder"));
    QVERIFY(!screen.shows("resetFolderButton"));
    // One panel for each of the two choices; resetting the folder opens none.
    QCOMPARE(screen.desktop.folderPanels.size(), std::size_t(2));
}

void ToolViewTest::resultsOfARealBatch()
{
    // The outputs land beside the sources, so a fresh folder makes sure that one.m4a and three.m4a
    // aren't taken already.
    ScratchFolder folder;
    writeMovies(folder);
    Screen screen;
    screen.import({folder / "one.mov", folder / "missing.mov", folder / "three.mp4"});
    screen.extract();

    // The unreadable file sits between the two good ones, so this also shows that a failure
    // doesn't end the batch.
    QCOMPARE(text(screen.find("resultSummary")), QStringLiteral("2 saved · 1 failed"));
    const auto lines = screen.find("resultList")->findChildren<ClampedLabel*>("resultLine");
    QCOMPARE(lines.size(), 3);
    // The results come in queue order, so index 1 is missing.mov, and the lines are expected in
    // that order too.
    const auto& issue = screen.model().results()[1].issue;
    QVERIFY(issue);
    QCOMPARE(lines[0]->text(), QStringLiteral("one.m4a"));
    QCOMPARE(lines[1]->text(), "missing.mov · " + QString::fromStdString(*issue));
    QCOMPARE(lines[2]->text(), QStringLiteral("three.m4a"));
    QCOMPARE(lines[0]->colour(), TovoStyle::muted());
    QCOMPARE(lines[1]->colour(), QColor(0xFF, 0x9F, 0x0A));
    QCOMPARE(lines[2]->colour(), TovoStyle::muted());
    // The list grows to hold all three lines rather than a 105 high box.
    auto* list = screen.find("resultList");
    QTRY_VERIFY(lines[2]->isVisible());
    // The list gets its height in a later layout pass, so zero means that it isn't laid out yet
    // and the upper bound would prove nothing.
    QTRY_VERIFY(list->height() > 0);
    QVERIFY(list->height() < 105);
    QTRY_VERIFY(lines[2]->geometry().bottom() < list->height());

    QCOMPARE(text(screen.find("revealButton")), QStringLiteral("Show in Folder"));
    QTest::mouseClick(screen.find("revealButton"), Qt::LeftButton);
    // A single call holding both saved files and leaving out the failed one.
    QCOMPARE(screen.desktop.reveals, (std::vector<Paths>{{folder / "one.m4a", folder / "three.m4a"}}));
}

void ToolViewTest::resultLines_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("issue");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QColor>("colour");

    // The line shows the file name without its folder, and a saved result names the output rather
    // than the source.
    QTest::newRow("saved") << "/music/clip 2.wav" << QString() << "clip 2.wav" << TovoStyle::muted();
    QTest::newRow("failed") << QString() << "The file couldn’t be read." << "clip.mov · The file couldn’t be read."
                            << QColor(0xFF, 0x9F, 0x0A);
    // Neither an output nor an issue is what marks a result as cancelled, and it has the colour of
    // a saved one, not of a failure.
    QTest::newRow("cancelled") << QString() << QString() << "clip.mov · Cancelled" << TovoStyle::muted();
}

void ToolViewTest::resultLines()
{
    QFETCH(QString, output);
    QFETCH(QString, issue);
    QFETCH(QString, line);
    QFETCH(QColor, colour);

    AudioResult result("clip.mov");
    // A null string in the table leaves the optional unset, which isn't the same as setting it to
    // empty text.
    if (!output.isEmpty())
        result.output = output.toStdString();
    if (!issue.isNull())
        result.issue = issue.toStdString();
    ResultList list;
    // The lines exist as soon as this returns, so the list is checked without being shown.
    list.setResults({result});
    const auto lines = list.findChildren<ClampedLabel*>("resultLine");
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0]->text(), line);
    QCOMPARE(lines[0]->colour(), colour);
}

void ToolViewTest::resultListScrollsPastItsLimit()
{
    QWidget card;
    // A fixed width keeps the wrapping of the lines, and so their height, the same on each run.
    card.setFixedWidth(264);
    auto* layout = new QVBoxLayout(&card);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new ResultList;
    layout->addWidget(list);
    // The stretch takes up the spare height of the card, so the list is as high as it wants to be
    // and not the full 400.
    layout->addStretch();
    card.resize(264, 400);

    std::vector<AudioResult> results{AudioResult("a.mov", "/music/a.m4a"), AudioResult("b.mov", "/music/b.m4a")};
    list->setResults(results);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QTRY_VERIFY(list->height() > 0);
    QVERIFY(list->height() < 105);
    QVERIFY(!list->verticalScrollBar()->isVisible());

    // With the first two this makes 32 lines, far more than the limit of 105 can show.
    for (int i = 0; i < 30; ++i)
        results.emplace_back("c.mov", std::nullopt, "This video has no audio");
    list->setResults(results);
    QTRY_COMPARE(list->height(), 105);
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    // Above zero means that there are lines out of view to scroll to.
    QVERIFY(list->verticalScrollBar()->maximum() > 0);
}

// The queue and the results are Tab stops of their own, for the arrow keys;
// reached by Tab they show a ring above their rows.
void ToolViewTest::listsShowTheirFocus()
{
    Screen screen;
    // Qt gives the keyboard focus to widgets in the active window, so the test can't start before
    // it is.
    screen.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen.window));
    screen.import({movies() / "one.mov"});
    screen.extract();
    for (const char* name : {"queueList", "resultList"}) {
        auto* list = screen.find<QScrollArea>(name);
        QTRY_VERIFY(list->height() > 4);
        // The last input so far was the click on the start button, and focus that moves after a
        // click shows no ring, as the next test checks. A key press makes this count as keyboard
        // use.
        QTest::keyClick(&screen.window, Qt::Key_Shift);
        list->setFocus(Qt::TabFocusReason);
        QVERIFY(list->findChild<FocusRing*>()->isVisible());
        const QImage drawn = list->grab().toImage();
        // Samples the middle of the top edge, one pixel down, where a bright green channel can
        // come from the ring but not from the dark background.
        QVERIFY2(drawn.pixelColor(drawn.width() / 2, 1).green() > 150, name);
    }
    // The ring goes round the result lines, never through their text.
    auto* results = screen.find<QScrollArea>("resultList");
    // The area inside the ring: 5 pixels clear at the sides, 3 at the top and bottom. The lines
    // are mapped into the list's coordinates to compare with it.
    const QRect clear = results->rect().adjusted(5, 3, -5, -3);
    for (const ClampedLabel* line : results->findChildren<ClampedLabel*>("resultLine"))
        QVERIFY(clear.contains(QRect(line->mapTo(results, QPoint(0, 0)), line->size())));
}

void ToolViewTest::aClickThatRemovesTheFocusLeavesNoRing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Remove") << "removeButton";
    QTest::newRow("Clear") << "clearButton";
}

// Clicking the list gives it the focus; the click on Remove or Clear then
// takes the list away, and Qt passes the focus on as if by Tab. Nothing the
// focus lands on may show a ring for it.
void ToolViewTest::aClickThatRemovesTheFocusLeavesNoRing()
{
    QFETCH(QString, button);
    Screen screen;
    screen.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen.window));
    // A single job, so Remove empties the queue just as Clear does, and the list goes away in both
    // cases.
    screen.import({movies() / "missing.mov"});
    auto* list = screen.find<QScrollArea>("queueList");
    // Two pixels in from the bottom left corner, clear of the row's own controls, so that the
    // click lands on the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(2, list->viewport()->height() - 2));
    QCOMPARE(QApplication::focusWidget(), list);

    QTest::mouseClick(screen.view->findChild<QWidget*>(button), Qt::LeftButton);
    QTRY_VERIFY(!screen.shows("queueList"));
    // The focus must have landed somewhere; with none at all, the absence of a ring would prove
    // nothing.
    QVERIFY(QApplication::focusWidget());
    for (const FocusRing* ring : screen.view->findChildren<FocusRing*>())
        QVERIFY2(!ring->isVisible(), qPrintable(ring->parent()->objectName()));
}

// The workspace window's smallest tool area, with results and the PCM pickers
// shown, and a picker row more than the screen has (as a further setting
// would add): the spacings hold, the output settings scroll rather than
// asking for more height, and the results keep three lines in view.
void ToolViewTest::theSmallestWindowKeepsTheSpacings()
{
    ScratchFolder folder;
    // Three clips, for the three result lines measured at the end.
    writeMovie(folder / "a.mov", 1);
    writeMovie(folder / "b.mov", 1);
    writeMovie(folder / "c.mov", 1);
    Screen screen;
    screen.choose("formatPicker", "WAV");
    screen.import({folder / "a.mov", folder / "b.mov", folder / "c.mov"});
    screen.extract();
    auto* output = screen.find<QScrollArea>("outputSettings");
    // Stands for the further picker row. It belongs to the scrolled widget once its layout has it.
    auto* extra = new QWidget;
    extra->setFixedHeight(24);
    output->widget()->layout()->addWidget(extra);
    screen.window.resize(900, 570 - 66);
    QTRY_VERIFY(screen.find("resultList")->height() > 0);
    // One layout pass can post the next, so a few turns are run before anything is measured.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    QVERIFY(screen.view->minimumSizeHint().height() <= 570 - 66);

    auto* card = screen.find("settingsCard");
    // The widgets have different parents, so their places are mapped to the card before they are
    // compared.
    const auto rect = [&](const char* name) {
        QWidget* widget = screen.find(name);
        return QRect(widget->mapTo(card, QPoint(0, 0)), widget->size());
    };
    QVERIFY(output->verticalScrollBar()->maximum() > 0);
    // Room for at least three rows of 24, which is 72, even though the rest has to scroll.
    QVERIFY(rect("outputSettings").height() >= 3 * 24);
    // bottom() of a QRect is its last row and not the one after, hence the extra 1: a box 10 high
    // at 0 has its bottom at 9, and one starting at 26 leaves 26 − 9 − 1 = 16 between them.
    QVERIFY(rect("resultSummary").top() - rect("outputSettings").bottom() - 1 >= 16 + 8 + 16);
    QCOMPARE(rect("resultList").top() - rect("resultSummary").bottom() - 1, 16);
    const auto lines = screen.find("resultList")->findChildren<ClampedLabel*>();
    QCOMPARE(lines.size(), qsizetype(3));
    // Three lines with a gap of 7 between each two, which adds 14 to their heights.
    QVERIFY(rect("resultList").height() >= 3 * lines.front()->height() + 2 * 7);
    QVERIFY(rect("startButton").bottom() < card->height() - 14);
}

// The step runs after the import, while rows may still be on their way.
void ToolViewTest::aLongQueueComesInSlices_data()
{
    QTest::addColumn<Step>("meanwhile");
    // Wrapped in Step by hand because the table takes a value of exactly the column's type, and a
    // bare lambda isn't one.
    QTest::newRow("left alone") << Step([](Screen&) {});
    QTest::newRow("first removed") << removingFirst;
    QTest::newRow("cleared") << clearing;
}

// Thousands of handed-over files: the finished step builds only a first slice
// of rows, the rest follow turn by turn while the window answers, and what
// the person does meanwhile holds.
void ToolViewTest::aLongQueueComesInSlices()
{
    QFETCH(Step, meanwhile);
    Screen screen;
    Paths files;
    // None of these files exist, so each job gets an issue and no media has to be read.
    for (int i = 0; i < 4000; ++i)
        files.push_back(movies() / ("missing " + std::to_string(i) + ".mov"));

    auto* queue = screen.find<QueueCard>("queueCard");
    std::size_t builtAtOnce = 0;
    // Counts the rows at the first signal that finds the whole queue in the model. Qt calls slots
    // in the order they were connected, so this one runs after those the screen made when it was
    // built. Counting after import() would be too late, as more rows may have followed by then.
    const auto watch = QObject::connect(&screen.model(), &ToolModel::changed, queue, [&] {
        if (builtAtOnce == 0 && screen.model().jobs().size() == files.size())
            builtAtOnce = screen.rows().size();
    });
    screen.import(files);
    // The lambda refers to locals of this function that are destroyed before the screen, so it is
    // cut off once it has done its work.
    QObject::disconnect(watch);
    // Zero would mean that no first slice was built, or that the signal never came with the queue
    // complete.
    QVERIFY(builtAtOnce > 0);
    QVERIFY(builtAtOnce < files.size());

    // import() waits for the bench and not for the rows, so this can strike in the middle of the
    // building.
    meanwhile(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!queue->building(), taskTimeout);
    const auto& jobs = screen.model().jobs();
    const auto rows = screen.rows();
    QCOMPARE(rows.size(), jobs.size());
    // Removing the first job shifts the others up by one, so a slice that went by the old
    // positions would show here as a wrong id.
    for (std::size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i]->jobId(), jobs[i].id());
    QCOMPARE(screen.shows("queueList"), !jobs.empty());
    // Rows gone are deleted, turn by turn, and only those.
    QTRY_COMPARE_WITH_TIMEOUT(std::size_t(queue->findChildren<JobRow*>().size()), jobs.size(), taskTimeout);
}

void ToolViewTest::screenshots()
{
    TOVO_SKIP_UNLESS_SCREENSHOTS();
    // Takes the window as it stands. A failed save returns from this lambda only, and the later
    // pictures are still tried.
    const auto save = [&](Screen& screen, const char* name) {
        // Layout passes post one another: a new line, the list's height, the card.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
        QVERIFY(Screenshots::save("tool", QString::fromLatin1(name), screen.window.grab()));
    };
    ScratchFolder folder;
    writeMovies(folder);

    {
        Screen screen;
        save(screen, "empty");
    }
    {
        Screen screen;
        // The unreadable file goes first here, so the picture shows the three kinds of row with
        // the issue on top.
        screen.import({folder / "missing.mov", folder / "one.mov", folder / "three.mp4"});
        save(screen, "queue");
        screen.choose("formatPicker", "WAV");
        screen.choose("qualityPicker", "High");
        save(screen, "wav");
        screen.choose("loudnessPicker", "Podcast −16 LUFS");
        save(screen, "loudness");
        screen.chooseFolder(folder.path() / "Extracted audio for the weekly podcast episodes");
        save(screen, "folder");
    }
    {
        // A new screen, so that the folder and the settings chosen above don't carry over into the
        // results.
        Screen screen;
        screen.import({folder / "one.mov", folder / "missing.mov", folder / "three.mp4"});
        screen.extract();
        save(screen, "results");
        // The engine never leaves a result without output and issue; the list
        // is handed one to show how it reads.
        auto results = screen.model().results();
        results.emplace_back("interrupted.mov");
        // Goes to the list alone; the model still has its three results, and so does the summary
        // beside it.
        screen.find<ResultList>("resultList")->setResults(results);
        save(screen, "results-cancelled");
        // Twelve more on top of the four make 16 lines, so the picture shows the list scrolling.
        for (int i = 0; i < 12; ++i)
            results.emplace_back("clip " + std::to_string(i) + ".mov", std::nullopt, "This video has no audio");
        screen.find<ResultList>("resultList")->setResults(results);
        save(screen, "results-long");
        screen.choose("formatPicker", "AIFF");
        save(screen, "results-aiff");

        // The same hold as in busyDisablesTheWholeScreen(): the guard covers an early return, and
        // it is dismissed before the release so that the semaphore isn't released twice.
        std::binary_semaphore done(0);
        auto release = qScopeGuard([&] { done.release(); });
        screen.bench.perform<int>(
            "Holding",
            [&](const Workbench::Progress&, std::stop_token) {
                done.acquire();
                return 0;
            },
            [](int) {});
        save(screen, "busy");
        release.dismiss();
        done.release();
        // Waits for the task to finish before the semaphore it uses goes out of scope.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);
    }
}

// Supplies the main function that runs the class. The include after it brings in the meta-object
// code, which a Q_OBJECT class declared in a .cpp file needs in the same file.
TOVO_THEMED_QTEST_MAIN(ToolViewTest)
#include "ToolViewTest.moc"
