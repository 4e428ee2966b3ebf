#pragma once

#include "FocusRing.h"

#include <QComboBox>

// The screen's pop-up picker, drawn to sit on the dark cards: the chosen
// entry on the raised surface with a tinted arrow box at the trailing end.
// Choosing from the list is QComboBox's own; listen to activated() for what
// the user picked, since setCurrentIndex() from the model does not emit it.
class PickerBox : public QComboBox {
    Q_OBJECT

public:
    explicit PickerBox(QWidget* parent = nullptr);

    // Selects the entry whose data equals value, or none when no entry does,
    // so the picker never claims a value the model does not hold.
    void select(const QVariant& value);
    // Chooses the entry at index as the user does, so that activated() tells
    // the choice to whoever listens; for assistive technology choosing an entry.
    void choose(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the chosen entry's text goes, between the edge and the arrow box.
    QRectF textArea() const;
    void followCut();

    FocusRing ring_{this};
    bool popupFontSet_ = false;
};
