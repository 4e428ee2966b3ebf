#pragma once

#include "FocusRing.h"

#include <QAbstractButton>

class QGraphicsDropShadowEffect;

// The application's push button. A primary button marks the one main action
// of a screen: a light gradient fill, dark text and a soft glow. A secondary
// button sits on the raised surface with white text. The whole frame,
// padding included, takes clicks.
class TovoButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool primary READ isPrimary WRITE setPrimary NOTIFY primaryChanged)
    Q_PROPERTY(qreal effectiveOpacity READ effectiveOpacity)

public:
    enum Kind { Secondary, Primary };

    explicit TovoButton(QWidget* parent = nullptr);
    explicit TovoButton(const QString& text, Kind kind = Secondary, QWidget* parent = nullptr);

    bool isPrimary() const { return primary_; }
    void setPrimary(bool primary);

    // The opacity the whole button is drawn at: 0.42 while disabled (also by
    // a disabled ancestor), else 0.76 while held down, else 1.
    qreal effectiveOpacity() const;
    // Whether the glow under the button shows: only for an enabled primary button.
    bool hasGlow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void primaryChanged(bool primary);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateGlow();

    bool primary_ = false;
    FocusRing ring_{this};
    // Made for a primary button only: a queue of secondary buttons would
    // otherwise paint each through an off-screen effect that never shows.
    QGraphicsDropShadowEffect* glow_ = nullptr;
};
