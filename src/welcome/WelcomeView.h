#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QLabel;
class QShortcut;
class StartingIndicator;
class MediaDrop;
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

    TovoButton* openButton() const { return openButton_; }
    TovoButton* workspaceButton() const { return workspaceButton_; }
    StartingIndicator* startingIndicator() const { return startingIndicator_; }
    TovoWebsiteLink* websiteLink() const { return websiteLink_; }
    // True while files are dragged over the screen, whether or not it takes them yet.
    bool isDropTargeted() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isReady() const;
    void showReady(bool ready);
    void openVideos();

    QPointer<WelcomeState> state_;
    Action open_;
    Action continueToWorkspace_;
    ImportFiles importFiles_;

    QWidget* actions_;
    QWidget* starting_;
    TovoButton* openButton_;
    TovoButton* workspaceButton_;
    StartingIndicator* startingIndicator_;
    QWidget* divider_;
    QWidget* footer_;
    TovoWebsiteLink* websiteLink_;
    std::vector<QShortcut*> openKeys_;
    MediaDrop* drop_;
};
