/*
 * Drives the application through an AppHarness and checks which windows show, which batches of
 * files are delivered, and which requests are refused during a running task. Each test builds its
 * own harness, so windows do not carry over from one to the next; the remembered window frame
 * lives in QSettings and would, which is why it is removed before each test. File panels are
 * played by a scripted desktop, so a test queues the answer before it triggers the panel, and the
 * desktop's counters then tell how often a panel, a beep or an activation came.
 */
#include "AboutWindow.h"
#include "InstanceMessage.h"
#include "AppHarness.h"
#include "ThemedTestMain.h"
#include "TovoButton.h"
#include "WelcomeState.h"
#include "WelcomeView.h"
#include "WorkSheetPanel.h"
#include "WorkspaceView.h"
#include "WorkspaceWindow.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QTimer>
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot named without that ending. Rename both together, or QFETCH finds no data.
class AppDelegateTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void launchWithFilesDeliversThemInOneListAfterTheWelcomeWindow_data();
    void launchWithFilesDeliversThemInOneListAfterTheWelcomeWindow();
    void launchWithoutFilesShowsOnlyTheWelcomeWindow();
    void filesWhileRunningShowTheWorkspace();
    void welcomeActionsLeadToTheWorkspace();
    void handedOverFilesWaitForAnOpenPanelOrSheet_data();
    void handedOverFilesWaitForAnOpenPanelOrSheet();
    void aHandOverPassesOnTheLaunchToken_data();
    void aHandOverPassesOnTheLaunchToken();
    void openWhileBusyShowsNoPanel_data();
    void openWhileBusyShowsNoPanel();
    void cancelledPanelLeavesTheWindowsAlone();
    void closeAndQuitAreRefusedWhileBusy();
    void quitWhileBusyBringsTheWorkspaceBack();
    void aRefusalShowsTheSheet_data();
    void aRefusalShowsTheSheet();
    void reopen_data();
    void reopen();
    void welcomeScreenKeepsTheWorkspace();
    void aboutIsOneWindow();
    void windowsAreToldApart();
    void workspaceWindowOpensCentredAtItsDesignSize();
    void workspaceWindowComesBackWhereItWasLeft();
    void closedWindowsKeepTheirContent();
    void version_data();
    void version();
};

void AppDelegateTest::init()
{
    // Runs before each test and each data row. A window saves its frame when it hides, so without
    // this the centring test could start from a place an earlier test left behind.
    QSettings().remove(WorkspaceWindow::frameKey());
}

void AppDelegateTest::launchWithFilesDeliversThemInOneListAfterTheWelcomeWindow_data()
{
    // Each inner list is one openURLs() call: the first row makes one call with two files, the
    // second makes two calls with one file each.
    QTest::addColumn<Batches>("handedOver");
    QTest::newRow("both on the command line") << Batches{{"/v/a.mp4", "/v/b.mov"}};
    QTest::newRow("the second from another launch") << Batches{{"/v/a.mp4"}, {"/v/b.mov"}};
}

void AppDelegateTest::launchWithFilesDeliversThemInOneListAfterTheWelcomeWindow()
{
    QFETCH(Batches, handedOver);
    AppHarness h;
    // The two launch steps are called separately here, because the files have to arrive between
    // them.
    h.app().willFinishLaunching();
    QVERIFY(h.app().welcomeWindow());
    QVERIFY(h.app().welcomeWindow()->isVisible());
    QVERIFY(!h.app().welcomeState().isReady());

    for (auto& files : handedOver)
        h.app().openURLs(files);
    // The calls are flattened in order of arrival, so {a} followed by {b} waits as {a, b}. Until
    // the launch finishes, nothing is delivered and no workspace window exists.
    QCOMPARE(h.app().pending(), (Paths{"/v/a.mp4", "/v/b.mov"}));
    QVERIFY(!h.app().mainWindow());
    QVERIFY(h.received.empty());

    h.app().didFinishLaunching();
    QVERIFY(h.app().welcomeState().isReady());
    // Both rows must end in a single batch, even where the files came in two calls.
    QCOMPARE(h.received, (Batches{{"/v/a.mp4", "/v/b.mov"}}));
    QVERIFY(h.app().pending().empty());
    QVERIFY(h.app().mainWindow()->isVisible());
    QVERIFY(!h.app().welcomeWindow()->isVisible());
}

void AppDelegateTest::launchWithoutFilesShowsOnlyTheWelcomeWindow()
{
    AppHarness h;
    h.launch();
    WelcomeView* welcome = h.app().welcomeWindow();
    QVERIFY(welcome);
    QVERIFY(welcome->isWindow());
    QVERIFY(welcome->isVisible());
    QCOMPARE(welcome->size(), QSize(770, 418));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(welcome->minimumSize(), welcome->maximumSize());
    QCOMPARE(welcome->windowTitle(), QStringLiteral("TovoExtract"));
    QVERIFY(h.app().welcomeState().isReady());
    QVERIFY(!h.app().mainWindow());
}

void AppDelegateTest::filesWhileRunningShowTheWorkspace()
{
    AppHarness h;
    h.launch();
    h.app().openURLs({"/v/a.mp4"});
    QVERIFY(h.app().mainWindow()->isVisible());
    QVERIFY(!h.app().welcomeWindow()->isVisible());
    h.app().openURLs({"/v/b.mp4", "/v/c.m4v"});
    // Once the launch is over, each call is passed on as its own batch; the merging seen during
    // launch no longer applies.
    QCOMPARE(h.received, (Batches{{"/v/a.mp4"}, {"/v/b.mp4", "/v/c.m4v"}}));
}

void AppDelegateTest::welcomeActionsLeadToTheWorkspace()
{
    AppHarness h;
    h.launch();
    WelcomeView* welcome = h.app().welcomeWindow();

    // The answer must be queued before the click, since the panel is answered while the click is
    // being handled.
    h.desktop.videoAnswers.push_back(ScriptedDesktop::confirm({"/v/a.mp4", "/v/b.mp4"}));
    welcome->openButton()->click();
    QCOMPARE(h.desktop.videoPanels, 1);
    QCOMPARE(h.received, (Batches{{"/v/a.mp4", "/v/b.mp4"}}));
    QVERIFY(h.app().mainWindow()->isVisible());
    QVERIFY(!welcome->isVisible());

    // Sets the windows the other way round, welcome shown and workspace hidden, so that the next
    // click has a visible effect to check.
    h.app().presentWelcome();
    h.app().mainWindow()->hide();
    welcome->workspaceButton()->click();
    QVERIFY(h.app().mainWindow()->isVisible());
    QVERIFY(!welcome->isVisible());
    // Still the one batch from the open button: the workspace button only switches windows and
    // delivers nothing.
    QCOMPARE(h.received.size(), std::size_t(1));
}

void AppDelegateTest::handedOverFilesWaitForAnOpenPanelOrSheet_data()
{
    QTest::addColumn<bool>("panel"); // a modal panel, else a working sheet
    QTest::newRow("a folder panel") << true;
    QTest::newRow("a working sheet") << false;
}

// Imported under a panel, the files would start a task that the panel's own
// action then finds in its way; they come once it has closed, in one list.
void AppDelegateTest::handedOverFilesWaitForAnOpenPanelOrSheet()
{
    QFETCH(bool, panel);
    AppHarness h;
    h.launch();
    h.app().showMain();
    const auto handOver = [&] {
        h.app().handOver(InstanceMessage::open({"/v/a.mp4"}));
        h.app().handOver(InstanceMessage::open({"/v/b.mov"}));
    };
    if (panel) {
        QDialog dialog(h.app().mainWindow());
        dialog.setModal(true);
        // A zero timer fires only once exec() is running its event loop, so the files arrive while
        // the dialog is truly modal.
        QTimer::singleShot(0, &dialog, [&] {
            handOver();
            // While the panel is open, nothing reaches the screen.
            QCoreApplication::processEvents();
            // The dialog's result carries the verdict out. A failed QVERIFY in here would return
            // from the lambda alone and leave exec() waiting for good.
            if (h.received.empty())
                dialog.accept();
            else
                dialog.reject();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    } else {
        // Here the running task does the blocking: the files must still be held back after a turn
        // of the event loop, and come only after release().
        h.makeBusy();
        handOver();
        QCoreApplication::processEvents();
        QVERIFY(h.received.empty());
        QVERIFY(h.release());
    }
    // Delivery may take further turns of the event loop, hence the retry. The two hand-overs must
    // arrive as one batch.
    QTRY_COMPARE(h.received, (Batches{{"/v/a.mp4", "/v/b.mov"}}));
    QVERIFY(h.app().handedOver().empty());
}

void AppDelegateTest::aHandOverPassesOnTheLaunchToken_data()
{
    QTest::addColumn<bool>("files");
    QTest::newRow("files") << true;
    QTest::newRow("reopen") << false;
}

// The window that comes forward for a later launch gets that launch's token,
// so it may take the focus and the launcher stops showing it is busy.
void AppDelegateTest::aHandOverPassesOnTheLaunchToken()
{
    QFETCH(bool, files);
    AppHarness h;
    h.launch();
    const desktop::ActivationToken token{"wl-1", "launch-2_TIME3"};
    h.app().handOver(files ? InstanceMessage::open({"/v/a.mp4"}, token) : InstanceMessage::reopen(token));
    QCOMPARE(h.desktop.activations.size(), std::size_t(1));
    // Looked up after the hand-over, because the workspace window is first made by it. A reopen
    // brings the welcome window instead, as no workspace exists yet. The cast gives both branches
    // a common type.
    QWidget* expected = files ? static_cast<QWidget*>(h.app().mainWindow()) : h.app().welcomeWindow();
    QCOMPARE(h.desktop.activations.front().first, expected);
    QVERIFY(h.desktop.activations.front().second == token);
    QVERIFY(expected->isVisible());
}

void AppDelegateTest::openWhileBusyShowsNoPanel_data()
{
    QTest::addColumn<bool>("fromWelcome");
    QTest::newRow("Open… in the File menu") << false;
    QTest::newRow("the welcome window's open button") << true;
}

void AppDelegateTest::openWhileBusyShowsNoPanel()
{
    QFETCH(bool, fromWelcome);
    AppHarness h;
    h.launch();
    h.app().presentWelcome();
    h.makeBusy();
    // A panel would throw: the scripted desktop has no answer queued.
    if (fromWelcome)
        h.app().welcomeWindow()->openButton()->click();
    else
        h.app().menus().action("openFiles")->trigger();
    QCOMPARE(h.desktop.videoPanels, 0);
    // The refusal comes before any window work: the workspace is not created and the welcome
    // window stays up.
    QVERIFY(!h.app().mainWindow());
    QVERIFY(h.app().welcomeWindow()->isVisible());
}

void AppDelegateTest::cancelledPanelLeavesTheWindowsAlone()
{
    AppHarness h;
    h.launch();
    h.desktop.videoAnswers.push_back(ScriptedDesktop::cancelled());
    h.app().menus().action("openFiles")->trigger();
    QCOMPARE(h.desktop.videoPanels, 1);
    // The workspace may be made only after files were chosen, so a cancelled panel leaves no trace
    // of it.
    QVERIFY(!h.app().mainWindow());
    QVERIFY(h.app().welcomeWindow()->isVisible());
}

void AppDelegateTest::closeAndQuitAreRefusedWhileBusy()
{
    AppHarness h;
    h.launch({"/v/a.mp4"});
    QWidget* workspace = h.app().mainWindow();
    h.makeBusy();

    // close() returns false when the close event was ignored, which is how the window's close
    // guard reports its refusal.
    QVERIFY(!workspace->close());
    QVERIFY(workspace->isVisible());
    QCOMPARE(h.desktop.beeps, 1);

    QVERIFY(!h.app().shouldTerminate());
    QCOMPARE(h.desktop.beeps, 2);
    // A quit request from anywhere else meets the same rule.
    QEvent quit(QEvent::Quit);
    // The event counts as handled, yet its accepted flag is cleared, and that flag is what carries
    // the refusal. The beep count goes from 2 to 3.
    QVERIFY(QCoreApplication::sendEvent(qApp, &quit));
    QVERIFY(!quit.isAccepted());
    QCOMPARE(h.desktop.beeps, 3);

    // The welcome window has no such rule.
    h.app().presentWelcome();
    QVERIFY(h.app().welcomeWindow()->close());
    QCOMPARE(h.desktop.beeps, 3);

    // With the task gone the same requests succeed, and the count staying at 3 shows that they do
    // so without a beep.
    QVERIFY(h.release());
    QVERIFY(h.app().shouldTerminate());
    QVERIFY(workspace->close());
    QVERIFY(!workspace->isVisible());
    QCOMPARE(h.desktop.beeps, 3);
}

void AppDelegateTest::quitWhileBusyBringsTheWorkspaceBack()
{
    AppHarness h;
    h.launch({"/v/a.mp4"});
    QWidget* workspace = h.app().mainWindow();
    workspace->showMinimized();
    // The window system may apply the minimised state later, so the test waits for it before it
    // asks to quit.
    QTRY_VERIFY(workspace->isMinimized());
    h.makeBusy();
    h.app().menus().action("terminate")->trigger();
    QCOMPARE(h.desktop.beeps, 1);
    // Qt counts a minimised window as visible, so isVisible() alone would not prove that the
    // window came back.
    QTRY_VERIFY(!workspace->isMinimized());
    QVERIFY(workspace->isVisible());
}

void AppDelegateTest::aRefusalShowsTheSheet_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("Quit") << "terminate";
    QTest::newRow("Close Window") << "performClose";
}

// The alert sound may be silent, so a refusal shows: the working sheet takes
// the focus back and lights up.
void AppDelegateTest::aRefusalShowsTheSheet()
{
    QFETCH(QString, request);
    // The real view is needed as content, because the sheet panel belongs to it; the static_cast
    // further down relies on this choice.
    AppHarness h(AppHarness::Content::WorkspaceView);
    h.launch();
    h.app().showMain();
    WorkspaceWindow* workspace = h.app().mainWindow();
    // QApplication::focusWidget() is null while none of the application's windows is active, so
    // the focus checks need an active window first.
    QVERIFY(QTest::qWaitForWindowActive(workspace));
    QSignalSpy refused(&h.app(), &AppDelegate::busyRefused);
    h.makeBusy();
    auto* view = static_cast<WorkspaceView*>(workspace->content());
    QTRY_VERIFY(view->sheetPanel() && view->sheetPanel()->isVisible());
    // Takes the focus off its control first, so that the check after the refusal does not simply
    // find it where it already was.
    QApplication::focusWidget()->clearFocus();

    h.app().menus().action(qPrintable(request))->trigger();
    QCOMPARE(h.desktop.beeps, 1);
    QCOMPARE(refused.size(), 1);
    QVERIFY(workspace->isVisible());
    QVERIFY(view->sheetPanel()->isAncestorOf(QApplication::focusWidget()));
    // Checked at once, without waiting, because isFlashing() is true only while the animation
    // runs.
    QVERIFY(view->sheetPanel()->isFlashing());
}

void AppDelegateTest::reopen_data()
{
    QTest::addColumn<bool>("workspaceMade");
    QTest::addColumn<bool>("workspaceShown");
    QTest::addColumn<bool>("welcomeShown");
    QTest::newRow("before the workspace was ever made") << false << false << true;
    QTest::newRow("once the workspace was made") << true << true << false;
}

void AppDelegateTest::reopen()
{
    QFETCH(bool, workspaceMade);
    QFETCH(bool, workspaceShown);
    QFETCH(bool, welcomeShown);
    AppHarness h;
    h.launch();
    if (workspaceMade)
        h.app().showMain();
    // A reopen acts only when nothing is visible, so all windows are hidden first, whichever of
    // them the row has made.
    for (QWidget* window : h.app().openWindows())
        window->hide();
    QVERIFY(!h.app().hasVisibleWindows());

    h.app().reopen();
    // The && makes a missing workspace count as not shown, so the first row compares false with
    // false instead of following a null pointer.
    QCOMPARE(h.app().mainWindow() && h.app().mainWindow()->isVisible(), workspaceShown);
    QCOMPARE(h.app().welcomeWindow()->isVisible(), welcomeShown);

    // With a window on screen a reopen makes nothing new.
    h.app().reopen();
    // In the first row the welcome window is now on screen, so the second reopen must still not
    // create a workspace.
    QCOMPARE(bool(h.app().mainWindow()), workspaceMade);
    QCOMPARE(h.app().welcomeWindow()->isVisible(), welcomeShown);
}

void AppDelegateTest::welcomeScreenKeepsTheWorkspace()
{
    AppHarness h;
    h.launch({"/v/a.mp4"});
    h.app().menus().action("presentWelcome")->trigger();
    QVERIFY(h.app().welcomeWindow()->isVisible());
    // Presenting the welcome window leaves the workspace up, whereas bringing up the workspace
    // hides the welcome window.
    QVERIFY(h.app().mainWindow()->isVisible());
}

// A reader names each window and knows the about window for a dialog.
void AppDelegateTest::windowsAreToldApart()
{
    AppHarness h;
    h.launch({"/v/a.mp4"});
    h.app().showAbout();
    const std::pair<QWidget*, QAccessible::Role> windows[] = {{h.app().welcomeWindow(), QAccessible::Window},
                                                              {h.app().mainWindow(), QAccessible::Window},
                                                              {h.app().aboutWindow(), QAccessible::Dialog}};
    QStringList names;
    for (auto [window, role] : windows) {
        QVERIFY(window);
        // Role and name are read through the accessibility interface, as a screen reader would get
        // them, and not from the window titles.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(face->role(), role);
        names << face->text(QAccessible::Name);
    }
    QCOMPARE(names, (QStringList{"Welcome to TovoExtract", "TovoExtract", "About TovoExtract"}));
}

void AppDelegateTest::aboutIsOneWindow()
{
    AppHarness h;
    h.launch();
    const auto aboutWindows = [] {
        int count = 0;
        // Goes through all top-level widgets, hidden ones included, so a second about window would
        // be counted even if the application did not hand it out. Each match adds 1.
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<AboutWindow*>(widget) != nullptr;
        return count;
    };
    h.app().menus().action("showAbout")->trigger();
    AboutWindow* about = h.app().aboutWindow();
    QVERIFY(about && about->isVisible());
    h.app().showAbout();
    QCOMPARE(h.app().aboutWindow(), about);
    QCOMPARE(aboutWindows(), 1);

    QVERIFY(about->close());
    QVERIFY(!about->isVisible());
    h.app().showAbout();
    // The same pointer after close() shows that closing merely hides the window, and that
    // showAbout() uses it again.
    QCOMPARE(h.app().aboutWindow(), about);
    QVERIFY(about->isVisible());
    QCOMPARE(aboutWindows(), 1);
}

void AppDelegateTest::workspaceWindowOpensCentredAtItsDesignSize()
{
    AppHarness h;
    h.launch();
    h.app().showMain();
    WorkspaceWindow* window = h.app().mainWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("TovoExtract"));
    QCOMPARE(window->content()->size(), QSize(940, 620));
    QCOMPARE(window->content()->minimumSize(), QSize(900, 570));
    // The menu bar adds nothing to the width, so this is exact. It may add to the height, so the
    // next check is only a lower bound.
    QCOMPARE(window->minimumSize().width(), 900);
    QVERIFY(window->minimumSize().height() >= 570);
    QVERIFY(window->maximumSize().width() > 940);
    const QPoint centre = window->screen()->availableGeometry().center();
    // Centring in whole pixels can be off by one in each direction, and 1 + 1 gives the allowed 2.
    QVERIFY((window->geometry().center() - centre).manhattanLength() <= 2);
}

void AppDelegateTest::workspaceWindowComesBackWhereItWasLeft()
{
    // Differs from the default in place and in size, 1010 by 700 against a content of 940 by 620,
    // so a window that was merely centred cannot pass.
    const QRect moved(QPoint(101, 57), QSize(1010, 700));
    {
        // This harness is gone before the next one starts, which leaves the settings as the only
        // way for the rectangle to get across.
        AppHarness h;
        h.launch({"/v/a.mp4"});
        WorkspaceWindow* window = h.app().mainWindow();
        window->setGeometry(moved);
        QTRY_COMPARE(window->geometry(), moved);
        // Closing hides the window, and hiding is what writes the frame.
        QVERIFY(window->close());
    }
    AppHarness h;
    h.launch({"/v/a.mp4"});
    QCOMPARE(h.app().mainWindow()->geometry(), moved);
}

void AppDelegateTest::closedWindowsKeepTheirContent()
{
    AppHarness h;
    h.launch({"/v/a.mp4"});
    WorkspaceWindow* window = h.app().mainWindow();
    QWidget* content = window->content();
    QVERIFY(window->close());
    h.app().openURLs({"/v/b.mp4"});
    // The delivery must show the closed window again with its old content, not build a new one.
    QCOMPARE(h.app().mainWindow(), window);
    QCOMPARE(window->content(), content);
    QVERIFY(window->isVisible());
    QCOMPARE(h.received, (Batches{{"/v/a.mp4"}, {"/v/b.mp4"}}));
}

void AppDelegateTest::version_data()
{
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a version") << "2.0.3" << "2.0.3";
    QTest::newRow("none: the build's") << "" << TOVO_EXPECTED_VERSION;
    // Two spaces must be treated as no version, so testing the text for emptiness alone would not
    // be enough.
    QTest::newRow("blank: the build's") << "  " << TOVO_EXPECTED_VERSION;
}

void AppDelegateTest::version()
{
    QFETCH(QString, reported);
    QFETCH(QString, shown);
    AppHarness h;
    h.desktop.version = reported.toStdString();
    // Asked without a launch: the version has to be available before any window exists.
    QCOMPARE(h.app().version(), shown);
}

// The test class is declared in this source file, so its moc output has to be included after it;
// without that, the class's meta-object would be undefined at link time.
TOVO_THEMED_QTEST_MAIN(AppDelegateTest)

#include "AppDelegateTest.moc"
