#pragma once

#include <QWidget>

class QLabel;
class TovoButton;
class TovoWebsiteLink;

namespace desktop {
class DesktopServices;
}

// The about window: the icon, name and tagline, and a card with the
// version, a note on working offline, the website link and "Done". The shell
// keeps one instance for the whole run; closing it only hides it, so the
// next showAbout() brings back the same window where the user left it.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int designWidth = 730;
    static constexpr int designHeight = 392;

    explicit AboutWindow(desktop::DesktopServices& desktop, QWidget* parent = nullptr);

    // Brings the window to the front and makes it the active window; it is
    // centred on the screen the first time only.
    void showAbout();

    TovoButton* doneButton() const { return doneButton_; }
    TovoWebsiteLink* websiteLink() const { return websiteLink_; }
    QString versionText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* version_;
    TovoWebsiteLink* websiteLink_;
    TovoButton* doneButton_;
    bool placed_ = false;
};
