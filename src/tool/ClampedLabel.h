#pragma once

#include <QWidget>

// Plain text that wraps onto at most maxLines lines (0: as many as it needs)
// and ends in "…" where it had to be cut. Unlike QLabel it breaks inside long
// words too, so paths and file names without spaces still fit their box.
class ClampedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    int maxLines() const { return maxLines_; }

    // The text as drawn at the current width, one entry per line.
    QStringList shownLines() const;
    // Whether the current width cuts the text short; the whole text is then
    // the label's tooltip too.
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList linesFor(int width, bool* cut = nullptr) const;
    void followCut();

    QString text_;
    QColor colour_;
    int maxLines_;
    // Layouts ask for the height at one width many times per pass, and a long
    // queue has thousands of labels; shaping the text each time froze the window.
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};
