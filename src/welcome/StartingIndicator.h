#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning indicator for work of unknown length, with its label
// beside it. It only animates while shown.
class StartingIndicator : public QWidget {
    Q_OBJECT

public:
    explicit StartingIndicator(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    bool isSpinning() const { return timer_.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString text_;
    QTimer timer_;
    int step_ = 0;
};
