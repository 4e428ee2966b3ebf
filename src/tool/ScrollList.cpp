#include "ScrollList.h"

#include "TovoAccessible.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

ScrollList::ScrollList(int fitLimit, Kind kind, QWidget* parent) : QScrollArea(parent), fitLimit_(fitLimit)
{
    if (kind == Kind::List)
        TovoAccessible::setRole(this, QAccessible::List);
    else
        setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The card's gradient shows through.
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    items_ = new QVBoxLayout(content);
    items_->setContentsMargins(0, 0, 0, 0);
    setWidget(content);
    // setWidget() turns filling on; the content would cover the card in the window colour.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0 0 0 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));

    // Not height-for-width on purpose: the card's layout would then hold the
    // list at its full height and squeeze the buttons around it instead.
    setSizePolicy(QSizePolicy::Expanding, fitLimit_ > 0 ? QSizePolicy::Maximum : QSizePolicy::Expanding);
}

int ScrollList::contentHeight() const
{
    const QWidget* content = widget();
    return content->hasHeightForWidth() ? content->heightForWidth(width()) : content->sizeHint().height();
}

QSize ScrollList::sizeHint() const
{
    if (fitLimit_ <= 0)
        return QScrollArea::sizeHint();
    return {widget()->sizeHint().width(), qMin(fitLimit_, contentHeight())};
}

QSize ScrollList::minimumSizeHint() const
{
    if (fitLimit_ <= 0)
        return QScrollArea::minimumSizeHint();
    // Short of room, the list keeps its first few items in view.
    int height = 0;
    for (int i = 0, shown = 0; i < items_->count() && shown < keptItems; ++i) {
        const QWidget* item = items_->itemAt(i)->widget();
        if (!item || item->isHidden())
            continue;
        height += (shown++ > 0 ? items_->spacing() : 0) + item->minimumSizeHint().height();
    }
    const QMargins margins = items_->contentsMargins();
    return {0, qMin(fitLimit_, height + margins.top() + margins.bottom())};
}

bool ScrollList::eventFilter(QObject* watched, QEvent* event)
{
    // Items added to a shown list appear a moment later and lay the content
    // out again; a list that fits its content has to follow with its own size.
    if (fitLimit_ > 0 && watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void ScrollList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Wrapped items take more or fewer lines at another width.
    if (fitLimit_ > 0 && event->size().width() != event->oldSize().width())
        updateGeometry();
}
