/*
 * Checks the application's four menus, first as data and then in use. The table of items is read
 * from a delegate that hasn't been launched; other tests launch it through AppHarness, with a file
 * to get the workspace window or without one to get the welcome window, and then trigger an
 * action, press a key or send an event. Active window, focus, popup and clipboard belong to the
 * whole application, so a test sets up and waits for the ones it depends on.
 */
#include "AboutWindow.h"
#include "AppHarness.h"
#include "ThemedTestMain.h"
#include "WelcomeView.h"
#include "WorkspaceWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include <map>

namespace {

// Leaves out separators and hidden actions, so a position counts only what a user can pick. In the
// application menu the raw actions are About, separator, Hide, Quit, and Hide is position 1 here
// though its raw index is 2. Members of the test class call it as ::items, since the plain name
// finds their own slot.
QList<QAction*> items(QMenu* menu)
{
    QList<QAction*> found;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible())
            found.push_back(action);
    return found;
}

} // namespace

// Qt Test runs a slot once for each row that the slot with the same name and _data adds, so the
// two names of a pair must change together.
class AppMenusTest : public QObject {
    Q_OBJECT

private slots:
    void items_data();
    void items();
    void menusHoldNothingElse();
    void everyWindowAnswersTheShortcuts();
    void welcomeWindowShowsTheMenusOnARightClick();
    void keysOpenTheMenus_data();
    void keysOpenTheMenus();
    void delegateItemsReachTheDelegate_data();
    void delegateItemsReachTheDelegate();
    void closeAndMinimizeActOnTheActiveWindow();
    void editItemsGoToTheFocusedWidget();
    void windowMenuListsTheOpenWindows();
};

// Each row places one item; menu and position count from 0, with separators skipped as in ::items.
// An added or removed item needs its row here and a new count in menusHoldNothingElse().
void AppMenusTest::items_data()
{
    QTest::addColumn<int>("menu");
    QTest::addColumn<QString>("menuTitle");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("key");
    const QKeySequence none;
    // "&" marks the mnemonic, which is unique within each menu and among the menus.
    QTest::newRow("About") << 0 << "&TovoExtract" << 0 << "&About TovoExtract" << "showAbout" << none;
    QTest::newRow("Hide") << 0 << "&TovoExtract" << 1 << "&Hide TovoExtract" << "hide" << QKeySequence("Ctrl+H");
    QTest::newRow("Quit") << 0 << "&TovoExtract" << 2 << "&Quit TovoExtract" << "terminate"
                          << QKeySequence("Ctrl+Q");
    QTest::newRow("Open") << 1 << "&File" << 0 << "&Open…" << "openFiles" << QKeySequence("Ctrl+O");
    QTest::newRow("Close Window") << 1 << "&File" << 1 << "&Close Window" << "performClose"
                                  << QKeySequence("Ctrl+W");
    QTest::newRow("Cut") << 2 << "&Edit" << 0 << "Cu&t" << "cut" << QKeySequence("Ctrl+X");
    QTest::newRow("Copy") << 2 << "&Edit" << 1 << "&Copy" << "copy" << QKeySequence("Ctrl+C");
    QTest::newRow("Paste") << 2 << "&Edit" << 2 << "&Paste" << "paste" << QKeySequence("Ctrl+V");
    QTest::newRow("Select All") << 2 << "&Edit" << 3 << "Select &All" << "selectAll" << QKeySequence("Ctrl+A");
    QTest::newRow("Minimize") << 3 << "&Window" << 0 << "Mi&nimize" << "performMiniaturize"
                              << QKeySequence("Ctrl+M");
    QTest::newRow("the name") << 3 << "&Window" << 1 << "&TovoExtract" << "showMain" << none;
    QTest::newRow("Welcome Screen") << 3 << "&Window" << 2 << "&Welcome Screen" << "presentWelcome" << none;
}

void AppMenusTest::items()
{
    QFETCH(int, menu);
    QFETCH(QString, menuTitle);
    QFETCH(int, position);
    QFETCH(QString, title);
    QFETCH(QString, action);
    QFETCH(QKeySequence, key);
    AppHarness h;
    const auto& menus = h.app().menus().menus();
    QCOMPARE(menus.size(), std::size_t(4));
    QCOMPARE(menus[std::size_t(menu)]->title(), menuTitle);
    const auto found = ::items(menus[std::size_t(menu)]);
    QVERIFY(position < found.size());
    QCOMPARE(found[position]->text(), title);
    QCOMPARE(found[position]->objectName(), action);
    QCOMPARE(found[position]->shortcut(), key);
}

// The rows of items() would still pass with an extra item at the end of a menu; the exact counts
// rule that out.
void AppMenusTest::menusHoldNothingElse()
{
    AppHarness h;
    const auto& menus = h.app().menus().menus();
    QList<qsizetype> counts;
    for (QMenu* menu : menus)
        counts << ::items(menu).size();
    QCOMPARE(counts, (QList<qsizetype>{3, 2, 4, 3}));
    // About stands apart from Hide and Quit.
    const auto application = menus.front()->actions();
    QCOMPARE(application.size(), 4);
    QVERIFY(application[1]->isSeparator());
}

void AppMenusTest::everyWindowAnswersTheShortcuts()
{
    AppHarness h;
    h.launch({"/v/a.mp4"});
    h.app().showAbout();
    QMenuBar* bar = h.app().mainWindow()->menuBar();
    QVERIFY(bar);
    QStringList titles;
    for (QAction* menu : bar->actions())
        titles << menu->text();
    QCOMPARE(titles, (QStringList{"&TovoExtract", "&File", "&Edit", "&Window"}));

    // With Qt's default shortcut context an action answers only in windows it has been added to,
    // so each window must carry it; the workspace window's menu bar does nothing for the other
    // two.
    for (QWidget* window : std::initializer_list<QWidget*>{h.app().mainWindow(), h.app().welcomeWindow(),
                                                           h.app().aboutWindow()})
        for (const char* name : {"openFiles", "performClose", "terminate", "performMiniaturize"})
            QVERIFY2(window->actions().contains(h.app().menus().action(name)), name);
}

// The welcome window has no menu bar; About and the Window menu, which have
// no shortcuts, are a right-click away on its background.
void AppMenusTest::welcomeWindowShowsTheMenusOnARightClick()
{
    AppHarness h;
    h.launch();
    WelcomeView* welcome = h.app().welcomeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(welcome));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(20, 300), welcome->mapToGlobal(QPoint(20, 300)));
    // Goes to the child under the point if there is one, as a real click would; Qt passes the
    // event on to the parents while nobody accepts it.
    QApplication::sendEvent(welcome->childAt(20, 300) ? welcome->childAt(20, 300) : welcome, &request);

    QMenu* shown = nullptr;
    // The popup may appear only after the event loop has run, so the lookup is retried; the
    // assignment in the condition keeps the menu for the checks below.
    QTRY_VERIFY((shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    QStringList titles;
    for (QAction* entry : shown->actions())
        titles << entry->text();
    QCOMPARE(titles, (QStringList{"&TovoExtract", "&File", "&Edit", "&Window"}));
    QVERIFY(shown->actions().front()->menu()->actions().contains(h.app().menus().action("showAbout")));
    shown->close();
}

void AppMenusTest::keysOpenTheMenus_data()
{
    QTest::addColumn<bool>("welcome");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("shown"); // the menu's title; "" for every menu as submenus
    QTest::newRow("workspace: F10") << false << QKeySequence(Qt::Key_F10) << "&TovoExtract";
    QTest::newRow("workspace: Alt+F") << false << QKeySequence(Qt::ALT | Qt::Key_F) << "&File";
    QTest::newRow("workspace: Alt+W") << false << QKeySequence(Qt::ALT | Qt::Key_W) << "&Window";
    QTest::newRow("welcome: F10") << true << QKeySequence(Qt::Key_F10) << "";
    QTest::newRow("welcome: Alt+F") << true << QKeySequence(Qt::ALT | Qt::Key_F) << "&File";
    QTest::newRow("welcome: Alt+T") << true << QKeySequence(Qt::ALT | Qt::Key_T) << "&TovoExtract";
}

// A keyboard user reaches the menus as in any application: F10 and the
// mnemonics, in the workspace window's bar and on the welcome window without one.
void AppMenusTest::keysOpenTheMenus()
{
    QFETCH(bool, welcome);
    QFETCH(QKeySequence, key);
    QFETCH(QString, shown);
    AppHarness h;
    h.launch(welcome ? Paths{} : Paths{"/v/a.mp4"});
    QWidget* window = welcome ? static_cast<QWidget*>(h.app().welcomeWindow()) : h.app().mainWindow();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, key);

    QMenu* opened = nullptr;
    QTRY_VERIFY((opened = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    // On the welcome window F10 opens one popup with the four menus as submenus, so its entries
    // are counted instead of comparing a title.
    if (shown.isEmpty())
        QCOMPARE(opened->actions().size(), 4);
    else
        QCOMPARE(opened->title(), shown);
    opened->close();
}

void AppMenusTest::delegateItemsReachTheDelegate_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shown");
    QTest::newRow("About") << "showAbout" << "about";
    QTest::newRow("the name") << "showMain" << "workspace";
    QTest::newRow("Welcome Screen") << "presentWelcome" << "welcome";
}

void AppMenusTest::delegateItemsReachTheDelegate()
{
    QFETCH(QString, action);
    QFETCH(QString, shown);
    AppHarness h;
    h.launch();
    h.app().welcomeWindow()->hide();
    h.app().menus().action(action.toLatin1().constData())->trigger();
    // Asked for after the trigger, because the action may be what creates the window; one that
    // doesn't exist is null and counts as not visible.
    const std::map<QString, QWidget*> windows{{"about", h.app().aboutWindow()},
                                              {"workspace", h.app().mainWindow()},
                                              {"welcome", h.app().welcomeWindow()}};
    for (const auto& [name, window] : windows)
        QCOMPARE(window && window->isVisible(), name == shown);
}

void AppMenusTest::closeAndMinimizeActOnTheActiveWindow()
{
    AppHarness h;
    h.launch({"/v/a.mp4"});
    QWidget* workspace = h.app().mainWindow();
    QApplication::setActiveWindow(workspace);
    QTRY_COMPARE(QApplication::activeWindow(), workspace);

    h.app().menus().action("performMiniaturize")->trigger();
    QTRY_VERIFY(workspace->isMinimized());
    // Minimizing can take the activation away, and the close acts on the active window, so the
    // workspace is restored and made active again first.
    workspace->showNormal();
    QApplication::setActiveWindow(workspace);
    QTRY_COMPARE(QApplication::activeWindow(), workspace);

    h.app().menus().action("performClose")->trigger();
    // A minimized window still counts as visible in Qt, which is why the first half asks
    // isMinimized() and this one isVisible().
    QVERIFY(!workspace->isVisible());
}

void AppMenusTest::editItemsGoToTheFocusedWidget()
{
    AppHarness h;
    // A window the delegate knows nothing about, so the items have to find their target by
    // keyboard focus alone. Adding the fields to the layout makes them children of the window,
    // which deletes them.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* from = new QLineEdit(QStringLiteral("forty-two"));
    auto* to = new QLineEdit;
    layout->addWidget(from);
    layout->addWidget(to);
    window.show();
    QApplication::setActiveWindow(&window);
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    from->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), from);

    auto& menus = h.app().menus();
    menus.action("selectAll")->trigger();
    QCOMPARE(from->selectedText(), QStringLiteral("forty-two"));
    menus.action("cut")->trigger();
    QCOMPARE(from->text(), QString());
    to->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), to);
    menus.action("paste")->trigger();
    QCOMPARE(to->text(), QStringLiteral("forty-two"));
    // Emptied so that the text found at the end can only come from Copy and not from the earlier
    // Cut.
    QGuiApplication::clipboard()->clear();
    menus.action("selectAll")->trigger();
    menus.action("copy")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("forty-two"));
}

void AppMenusTest::windowMenuListsTheOpenWindows()
{
    AppHarness h;
    h.launch({"/v/a.mp4"});
    h.app().showAbout();
    QMenu* menu = h.app().menus().windowMenu();
    // The list follows the three fixed items, rebuilt as the menu opens.
    const auto listed = [&] {
        // Emitted by hand, as the menu isn't really opened here; without it the list would be the
        // one from the last rebuild.
        emit menu->aboutToShow();
        QStringList names;
        for (QAction* entry : ::items(menu).mid(3))
            names << entry->text();
        return names;
    };
    QCOMPARE(listed(), (QStringList{"TovoExtract", "About TovoExtract"}));
    h.app().presentWelcome();
    // The welcome window was shown last but is listed before About, so the list doesn't follow the
    // order of opening.
    QCOMPARE(listed(), (QStringList{"TovoExtract", "Welcome Screen", "About TovoExtract"}));
    h.app().welcomeWindow()->hide();
    h.app().aboutWindow()->hide();
    QCOMPARE(listed(), (QStringList{"TovoExtract"}));

    h.app().mainWindow()->showMinimized();
    QTRY_VERIFY(h.app().mainWindow()->isMinimized());
    // A minimized window stays in the list, since its entry is a way to bring it back. It is the
    // only one listed now, so the last item of the menu is its entry.
    QCOMPARE(listed(), (QStringList{"TovoExtract"}));
    ::items(menu).back()->trigger();
    QTRY_VERIFY(!h.app().mainWindow()->isMinimized());
}

TOVO_THEMED_QTEST_MAIN(AppMenusTest)

#include "AppMenusTest.moc"
