#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QMenuBar;

// The window around the workspace view: the menu bar on top, the view below.
// Closing it only hides it, and only when the close guard agrees. Its frame
// is remembered in the settings whenever it is hidden and restored when it
// is made again, so the window comes back where the user left it.
class WorkspaceWindow : public QWidget {
    Q_OBJECT

public:
    using CloseGuard = std::function<bool()>;

    // The settings key of the remembered frame: the tool's name and " Workspace".
    static QString frameKey();
    // The smallest content: 900 by 570, or the initial size where that is
    // smaller; the window keeps more while its content needs more.
    static QSize minimumContentSize();
    static QSize initialContentSize();

    WorkspaceWindow(QWidget* content, QMenuBar* menuBar, CloseGuard mayClose, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    QWidget* content() const { return content_; }
    QMenuBar* menuBar() const { return menuBar_; }

    // Applies the remembered frame; without one, centres the window on its screen.
    void restoreFrame();
    void saveFrame() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* content_;
    QMenuBar* menuBar_;
    CloseGuard mayClose_;
};
