#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The application's menus: the application menu (named after the tool),
// File, Edit and Window. Each item's object name is the action it stands
// for, so callers and tests can find it whatever its title.
//
// There is no menu bar outside the windows on this desktop, so the menus
// live once, here, and the workspace window shows them in its own menu bar.
// The welcome and about windows have fixed designs without room for a bar;
// they take the same actions as shortcuts, so Ctrl+O, Ctrl+Q, Ctrl+W and the
// rest work wherever the user is, and the welcome window shows the menus
// themselves on a right-click, F10 or a menu's mnemonic, so About and the
// Window menu are there too.
class AppMenus : public QObject {
    Q_OBJECT

public:
    // What the application-specific items do. Hide, close, minimise and the
    // Edit items act on the active window or the focused widget themselves.
    struct Targets {
        std::function<void()> showAbout;
        std::function<void()> openFiles;
        std::function<void()> showMain;
        std::function<void()> presentWelcome;
        std::function<void()> terminate;
        // The application's windows that are open now, each with its name in
        // the Window menu's list.
        std::function<std::vector<std::pair<QString, QWidget*>>()> windows;
    };

    explicit AppMenus(Targets targets, QObject* parent = nullptr);
    ~AppMenus() override;

    // In order: the application menu, File, Edit, Window.
    const std::vector<QMenu*>& menus() const { return menuList_; }
    QMenu* windowMenu() const { return menuList_.back(); }
    // The item whose object name is action, or null.
    QAction* action(const char* name) const;

    // A menu bar showing these menus, for a window to own.
    QMenuBar* createMenuBar(QWidget* window) const;
    // Makes every item's shortcut work while window is the active window.
    void addShortcuts(QWidget* window) const;
    // Shows every menu, as submenus, where a right-click or the menu key on
    // window reaches no control that has a menu of its own, and on F10; a
    // menu's mnemonic (Alt+F) shows that menu. For a window without a bar.
    void addContextMenu(QWidget* window) const;

    // Rebuilds the Window menu's list of open windows, the active one checked;
    // done each time the menu opens.
    void updateWindowList();

private:
    QMenu* addMenu(const QString& title);
    QAction* addItem(QMenu* menu, const QString& title, const char* name, int key, std::function<void()> run);

    Targets targets_;
    std::vector<std::unique_ptr<QMenu>> owned_;
    std::vector<QMenu*> menuList_;
    std::vector<QAction*> items_;
    QAction* windowListStart_ = nullptr;
    std::vector<QAction*> windowList_;
};
