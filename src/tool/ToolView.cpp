#include "ToolView.h"

#include "QueueCard.h"
#include "SettingsCard.h"

#include <QHBoxLayout>
#include <QShowEvent>

ToolView::ToolView(Workbench& workbench, desktop::DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , m_model(workbench, desktop)
    , m_screen(new QWidget(this))
    , m_queue(new QueueCard(m_model, workbench))
    , m_settings(new SettingsCard(m_model))
{
    setObjectName(QStringLiteral("toolView"));
    // Disabling the screen while a task runs goes through this inner widget,
    // so it never overrides what the window decides about the view itself.
    m_screen->setObjectName(QStringLiteral("toolScreen"));
    auto* cards = new QHBoxLayout(m_screen);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(16);
    cards->addWidget(m_queue, 1);
    cards->addWidget(m_settings);

    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_screen);

    connect(&m_model, &ToolModel::changed, this, &ToolView::refresh);
    refresh();
}

ToolView::~ToolView()
{
    // The widgets hold on to the model; they go before it does.
    delete m_screen;
}

void ToolView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each appearance takes over the opened files, including those that came
    // before the window showed.
    if (!event->spontaneous())
        m_model.appeared();
}

void ToolView::refresh()
{
    m_screen->setEnabled(!m_model.busy());
    m_queue->refresh();
    m_settings->refresh();
}
