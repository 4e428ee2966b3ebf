#pragma once

#include <QWidget>

class TovoButton;

// What an empty queue shows: the logo, a heading, one line of detail and the
// open button, centred on a soft glow inside a dashed outline. Dropping is
// the window's: its drop target outlines the whole window under a drag.
class WorkspaceDropZone : public QWidget {
    Q_OBJECT

public:
    WorkspaceDropZone(const QString& title, const QString& detail, const QString& openTitle,
                      QWidget* parent = nullptr);

    TovoButton* openButton() const { return openButton_; }

signals:
    void openRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TovoButton* openButton_;
};
