#pragma once

#include <QWidget>

class QVBoxLayout;

// A framed surface for a group of content: a panel-to-ink gradient with a
// hairline border and no shadow. Content goes into contentLayout(), which
// keeps padding pixels clear on every side; its spacing starts at 0.
class TovoCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int padding READ padding WRITE setPadding NOTIFY paddingChanged)

public:
    explicit TovoCard(int padding = 14, QWidget* parent = nullptr);

    int padding() const { return padding_; }
    void setPadding(int padding);

    QVBoxLayout* contentLayout() const { return layout_; }

signals:
    void paddingChanged(int padding);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int padding_;
    QVBoxLayout* layout_;
};

// Wraps content in a new card, taking content's place under its parent
// widget. Put the returned card, not content, into the surrounding layout.
TovoCard* tovoCard(QWidget* content, int padding = 14);
