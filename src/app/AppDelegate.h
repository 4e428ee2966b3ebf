#pragma once

#include "AppMenus.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AboutWindow;
class InstanceMessage;
class WelcomeState;
class WelcomeView;
class Workbench;
class WorkspaceWindow;

namespace desktop {
class DesktopServices;
}

// The top of the application: it owns the one workbench and the one welcome
// state, makes the welcome, workspace and about windows on first need and
// keeps them for the whole run (closing only hides them), routes the files
// the user or another launch opens, and decides whether a window may close
// and whether the application may quit: never while the workbench is busy.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using Paths = std::vector<std::filesystem::path>;
    // Makes the workspace window's content. The default is the workspace
    // view; tests put a lighter stand-in there.
    using WorkspaceContent = std::function<QWidget*(AppDelegate&)>;

    explicit AppDelegate(desktop::DesktopServices& desktop, WorkspaceContent content = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    Workbench& workbench() const { return *workbench_; }
    WelcomeState& welcomeState() const { return *welcomeState_; }
    desktop::DesktopServices& desktop() const { return desktop_; }
    AppMenus& menus() const { return *menus_; }

    // The windows, once made.
    WorkspaceWindow* mainWindow() const { return main_.get(); }
    AboutWindow* aboutWindow() const { return about_.get(); }
    WelcomeView* welcomeWindow() const { return welcome_.get(); }
    // Files handed over while launching, waiting for it to finish.
    const Paths& pending() const { return pending_; }

    // Before the event loop runs: the menus and the welcome window.
    void willFinishLaunching();
    // On the event loop's first turn: ready, then the files that came
    // meanwhile, or the welcome window to the front.
    void didFinishLaunching();

    // Files opened from outside: the command line or a later launch.
    void openURLs(Paths paths);
    // A later launch without files. Shows the workspace if it was ever made,
    // else the welcome window; with windows on screen, brings them forward.
    void reopen(bool hasVisibleWindows);
    void reopen() { reopen(hasVisibleWindows()); }
    // What a later launch sent over the instance socket. Its window comes
    // forward at once, with the launch's token; its files wait while a modal
    // panel or a sheet is open, then come in one list.
    void handOver(const InstanceMessage& message);
    // Handed-over files waiting for the panel or the sheet to close.
    const Paths& handedOver() const { return handedOver_; }

    // Whether the application may quit now; refuses while the workbench is
    // busy, with the alert sound, the workspace window in front and busyRefused().
    bool shouldTerminate();
    // Whether window may close: the workspace window not while busy, refused as above.
    bool windowShouldClose(QWidget* window);

    // Menu actions.
    void showAbout();
    void openFiles();
    void showMain();
    void presentWelcome();
    void terminate();

    // The workspace window, made on first use; not brought forward here.
    WorkspaceWindow* workspaceWindow();
    // The version for the welcome and about windows.
    QString version() const;
    // Whether any of the application's windows is on screen and not minimised.
    bool hasVisibleWindows() const;
    // The windows that are open.
    std::vector<QWidget*> openWindows() const;
    // The same, as the Window menu lists them.
    std::vector<std::pair<QString, QWidget*>> windowList() const;

signals:
    // Closing or quitting was just refused because the workbench is busy;
    // the workspace view shows its sheet to say why.
    void busyRefused();

protected:
    // Sees every quit request, whoever makes it, and applies the quit rule.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refuseWhileBusy();
    void showWorkspace();
    void bringForward(QWidget* window);
    void deliverHandOvers();
    void deliverHandOversLater();

    desktop::DesktopServices& desktop_;
    WorkspaceContent content_;
    std::unique_ptr<AppMenus> menus_;
    std::unique_ptr<Workbench> workbench_;
    std::unique_ptr<WorkspaceWindow> main_;
    std::unique_ptr<AboutWindow> about_;
    std::unique_ptr<WelcomeView> welcome_;
    std::unique_ptr<WelcomeState> welcomeState_;
    Paths pending_;
    Paths handedOver_;
    // The window most recently brought forward: where a later launch's token goes.
    QPointer<QWidget> front_;
};
