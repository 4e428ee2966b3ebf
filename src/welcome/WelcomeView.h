#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QLabel;
class QShortcut;
class StartingIndicator;
class TovoButton;
class TovoWebsiteLink;
class WelcomeState;

namespace desktop {
class DesktopServices;
}

// The content of the welcome window: the artwork, the tool's name, version,
// headline and detail, and either the starting indicator (until the state is
// ready) or the two actions and a drop hint. Files dropped anywhere on it
// are handed on once the state is ready. The window is moved by dragging
// its background. What each action does is the caller's business; each
// callback runs at most once per user action, on the main thread.
class WelcomeView : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<void()>;
    using ImportFiles = std::function<void(std::vector<std::filesystem::path>)>;

    static constexpr int designWidth = 770;
    static constexpr int designHeight = 418;

    WelcomeView(WelcomeState& state, desktop::DesktopServices& desktop, const QString& version, Action open,
                Action continueToWorkspace, ImportFiles importFiles, QWidget* parent = nullptr);

    TovoButton* openButton() const { return m_openButton; }
    TovoButton* workspaceButton() const { return m_workspaceButton; }
    StartingIndicator* startingIndicator() const { return m_startingIndicator; }
    TovoWebsiteLink* websiteLink() const { return m_websiteLink; }
    // True while files are dragged over the screen, whether or not it takes them yet.
    bool isDropTargeted() const { return m_dropTargeted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isReady() const;
    void showReady(bool ready);
    void setDropTargeted(bool targeted);
    void openVideos();

    QPointer<WelcomeState> m_state;
    Action m_open;
    Action m_continueToWorkspace;
    ImportFiles m_importFiles;

    QWidget* m_actions;
    QWidget* m_starting;
    TovoButton* m_openButton;
    TovoButton* m_workspaceButton;
    StartingIndicator* m_startingIndicator;
    QWidget* m_divider;
    QWidget* m_footer;
    TovoWebsiteLink* m_websiteLink;
    std::vector<QShortcut*> m_openKeys;
    bool m_dropTargeted = false;
};
