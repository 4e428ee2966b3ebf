#pragma once

#include <QLayout>

#include <array>
#include <cstdint>
#include <vector>

// A vertical stack of rows for a list of thousands that grows at its end.
// Each row's place and height are kept, so a row that joins the end is
// measured and placed alone and the stack's height follows in one step; a
// box layout measures and places every row again for each one added. Only
// a new width (every row may wrap differently) or a row taken out (those
// after it move up) costs a pass over the rows after that point. A row's own
// height is taken to stay as it was when it joined, but for the last row's,
// which may still be growing (a block that rows join); after any other
// change of a row's height, call forget().
class RowStackLayout : public QLayout {
public:
    explicit RowStackLayout(int spacing, QWidget* parent = nullptr);
    ~RowStackLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // Drops every measurement: some row's height changed.
    void forget();

private:
    // The rows measured at one width: each one's top and height (0 when
    // hidden). A scroll area asks at two widths, with and without its scroll
    // bar, so two are kept.
    struct Column {
        int width = -1;
        std::vector<int> tops;
        std::vector<int> heights;
        int next = 0;   // where a row after the measured ones would start
        int height = 0; // the bottom of the last shown row
        int minWidth = 0;
        std::uint64_t used = 0;
    };

    // The column at width, with every row measured: only the rows it hasn't
    // measured yet, all of them for a width it hasn't seen.
    const Column& measure(int width) const;

    int spacing_;
    std::vector<QLayoutItem*> items_;
    mutable std::array<Column, 2> columns_;
    mutable std::uint64_t clock_ = 0;
    std::size_t placed_ = 0; // rows set where they belong in placedRect_
    QRect placedRect_;
};
