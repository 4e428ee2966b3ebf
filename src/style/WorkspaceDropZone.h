#pragma once

#include <QWidget>

class TovoButton;

// What an empty queue shows: the logo, a heading, one line of detail and the
// open button, centred on a soft glow inside a dashed outline. Dropping is
// wired up by the caller, which reports a drag over the zone through
// setHovering() so the outline and glow can brighten.
class WorkspaceDropZone : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool hovering READ isHovering WRITE setHovering NOTIFY hoveringChanged)

public:
    WorkspaceDropZone(const QString& title, const QString& detail, const QString& openTitle,
                      QWidget* parent = nullptr);

    TovoButton* openButton() const { return openButton_; }

    bool isHovering() const { return hovering_; }
    void setHovering(bool hovering);

signals:
    void openRequested();
    void hoveringChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TovoButton* openButton_;
    bool hovering_ = false;
};
