#include "ToolView.h"

#include "QueueCard.h"
#include "SettingsCard.h"

#include <QHBoxLayout>
#include <QShowEvent>

ToolView::ToolView(Workbench& workbench, desktop::DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , model_(workbench, desktop)
    , screen_(new QWidget(this))
    , queue_(new QueueCard(model_, workbench))
    , settings_(new SettingsCard(model_))
{
    setObjectName(QStringLiteral("toolView"));
    // The cards sit in this inner widget, so what the window decides about
    // the view itself stays apart from them.
    screen_->setObjectName(QStringLiteral("toolScreen"));
    auto* cards = new QHBoxLayout(screen_);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(16);
    cards->addWidget(queue_, 1);
    cards->addWidget(settings_);

    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(screen_);

    connect(&model_, &ToolModel::changed, this, &ToolView::refresh);
    connect(queue_, &QueueCard::rowsChanged, this, &ToolView::tabStopsChanged);
    refresh();
}

ToolView::~ToolView()
{
    // The widgets hold on to the model; they go before it does.
    delete screen_;
}

void ToolView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each appearance takes over the opened files, including those that came
    // before the window showed.
    if (!event->spontaneous())
        model_.appeared();
}

QWidget* ToolView::restingFocus() const
{
    if (QWidget* start = settings_->restingFocus())
        return start;
    return queue_->restingFocus();
}

void ToolView::refresh()
{
    // While a task runs the screen is disabled card by card: the queue card
    // disables what of it shows, not each of thousands of rows.
    settings_->setEnabled(!model_.busy());
    queue_->refresh();
    settings_->refresh();
    // Results come only from an extraction's finished step, which runs once
    // its sheet has gone; that is when the outcome is to be told.
    const bool shown = !model_.results().empty();
    if (shown && !resultsShown_)
        settings_->presentResults();
    resultsShown_ = shown;
}
