#pragma once

#include <QWidget>

// The decoration on the welcome screen's leading side: accent rings and a
// fan of faint lines, with the application icon tilted over them on a soft
// glow. It is fixed at its designed width and takes whatever height it gets.
class WelcomeArtwork : public QWidget {
    Q_OBJECT

public:
    static constexpr int designWidth = 308;

    explicit WelcomeArtwork(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* logo_;
};
