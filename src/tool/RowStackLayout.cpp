/*
 * Stacks items vertically while remembering their tops and heights for the two widths used last.
 * Size queries and setGeometry() all go through measure(), which extends the remembered column to
 * cover the items not yet in it. Taking an item out cuts each column back to that point, and
 * placed_ tells setGeometry() how many leading items already stand where they belong. The cached
 * columns are mutable because const size queries fill them.
 */
#include "RowStackLayout.h"

#include <algorithm>

RowStackLayout::RowStackLayout(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

RowStackLayout::~RowStackLayout()
{
    // The layout owns its items; the widgets inside them belong to their parent widget.
    for (QLayoutItem* item : items_)
        delete item;
}

void RowStackLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
    invalidate();
}

int RowStackLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* RowStackLayout::itemAt(int index) const
{
    return index >= 0 && std::size_t(index) < items_.size() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* RowStackLayout::takeAt(int index)
{
    if (index < 0 || std::size_t(index) >= items_.size())
        return nullptr;
    const auto at = std::size_t(index);
    QLayoutItem* item = items_[at];
    items_.erase(items_.begin() + index);
    // The rows from here on move up: they are measured and placed again.
    for (Column& column : columns_) {
        if (at >= column.tops.size())
            continue;
        column.next = column.tops[at];
        column.tops.resize(at);
        column.heights.resize(at);
        column.height = 0;
        // Hidden rows have height 0, so the search goes back to the last shown one. With heights
        // 40, 0, 50, taking the third leaves a height of 40.
        for (std::size_t i = at; i-- > 0;)
            if (column.heights[i] > 0) {
                column.height = column.tops[i] + column.heights[i];
                break;
            }
    }
    placed_ = std::min(placed_, at);
    invalidate();
    return item;
}

const RowStackLayout::Column& RowStackLayout::measure(int width) const
{
    auto* column = std::find_if(columns_.begin(), columns_.end(), [&](const Column& c) { return c.width == width; });
    if (column == columns_.end()) {
        // An unused column has used 0 and goes first; after that, the width asked for longest ago
        // gives way.
        column = std::min_element(columns_.begin(), columns_.end(),
                                  [](const Column& a, const Column& b) { return a.used < b.used; });
        *column = Column{};
        column->width = width;
    }
    column->used = ++clock_;
    // The last row measured may have grown since: it is measured again.
    if (!column->tops.empty()) {
        const std::size_t last = column->tops.size() - 1;
        column->next = column->tops[last];
        column->tops.pop_back();
        column->heights.pop_back();
        column->height = 0;
        for (std::size_t i = last; i-- > 0;)
            if (column->heights[i] > 0) {
                column->height = column->tops[i] + column->heights[i];
                break;
            }
    }
    // A hidden row keeps a top but adds neither height nor spacing. With spacing 9 and heights 40,
    // 0 and 50, the tops are 0, 49 and 49, the stack's height is 99 and next is 108.
    for (std::size_t i = column->tops.size(); i < items_.size(); ++i) {
        QLayoutItem* item = items_[i];
        int height = 0;
        if (!item->isEmpty()) {
            height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            column->minWidth = std::max(column->minWidth, item->minimumSize().width());
        }
        column->tops.push_back(column->next);
        column->heights.push_back(height);
        if (height > 0) {
            column->height = column->next + height;
            column->next = column->height + spacing_;
        }
    }
    return *column;
}

QSize RowStackLayout::sizeHint() const
{
    // Until the stack has been placed there is no real width, so 400 stands in.
    const int width = placedRect_.width() > 0 ? placedRect_.width() : 400;
    const Column& column = measure(width);
    return {column.minWidth, column.height};
}

QSize RowStackLayout::minimumSize() const
{
    return sizeHint();
}

bool RowStackLayout::hasHeightForWidth() const
{
    return true;
}

int RowStackLayout::heightForWidth(int width) const
{
    return measure(width).height;
}

void RowStackLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (rect.topLeft() != placedRect_.topLeft() || rect.width() != placedRect_.width())
        placed_ = 0;
    placedRect_ = rect;
    const Column& column = measure(rect.width());
    // Starts one row early because the last row placed may have grown since; measure() has just
    // measured it again if it is still the last. With 10 rows placed and one added, only rows 9
    // and 10, counting from 0, are set.
    for (std::size_t i = placed_ > 0 ? placed_ - 1 : 0; i < items_.size(); ++i)
        if (column.heights[i] > 0)
            items_[i]->setGeometry(QRect(rect.x(), rect.y() + column.tops[i], rect.width(), column.heights[i]));
    placed_ = items_.size();
}

void RowStackLayout::forget()
{
    columns_ = {};
    placed_ = 0;
    invalidate();
}
