#pragma once

#include <QProgressBar>
#include <QVariantAnimation>

#include <optional>

// A thin rounded bar in the accent colour for the working sheet. Without a
// known fraction a short segment sweeps across it, and it animates only
// while that is on screen. A reader hears the share done, and is offered no
// way to change it.
class SheetProgressBar : public QProgressBar {
    Q_OBJECT

public:
    static constexpr int steps = 1000;

    explicit SheetProgressBar(QWidget* parent = nullptr);

    // Absent, or not a finite number: unknown.
    void setFraction(std::optional<double> fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool indeterminate() const { return minimum() == 0 && maximum() == 0; }
    void animate();

    QVariantAnimation sweep_;
};
