/*
 * Wraps a content widget and an optional menu bar in one top-level window and keeps its geometry
 * in QSettings. The constructor sets only sizes; placing the window is left to restoreFrame(),
 * which falls back to centring at whatever size the window then has. The geometry is written when
 * the window hides, or by the destructor if it is still showing.
 */
#include "WorkspaceWindow.h"

#include "Product.h"
#include "ToolView.h"
#include "TovoAccessible.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

QString WorkspaceWindow::frameKey()
{
    return QString::fromUtf8(Product::name)
           + QStringLiteral(" Workspace");
}

QSize WorkspaceWindow::initialContentSize()
{
    return {static_cast<int>(ToolView::windowSize.width), static_cast<int>(ToolView::windowSize.height)};
}

QSize WorkspaceWindow::minimumContentSize()
{
    const QSize initial = initialContentSize();
    return {std::min(900, initial.width()), std::min(570, initial.height())};
}

WorkspaceWindow::WorkspaceWindow(QWidget* content, QMenuBar* menuBar, CloseGuard mayClose, QWidget* parent)
    : QWidget(parent, Qt::Window), content_(content), menuBar_(menuBar), mayClose_(std::move(mayClose))
{
    setWindowTitle(QString::fromUtf8(Product::name));
    TovoAccessible::setRole(this, QAccessible::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (menuBar_)
        layout->setMenuBar(menuBar_);
    layout->addWidget(content_);

    // sizes are the content's; the menu bar comes on top of them
    const int bar = menuBar_ ? menuBar_->sizeHint().height() : 0;
    // A fixed minimum: the content fits it (the settings scroll when short),
    // so nothing shown or chosen inside ever makes the window grow by itself.
    content_->setMinimumSize(minimumContentSize());
    // With content of 940 by 620 and a bar 24 high, the window becomes 940 by 644.
    resize(initialContentSize() + QSize(0, bar));
}

WorkspaceWindow::~WorkspaceWindow()
{
    // Once this destructor is done, the hideEvent() override can no longer run, so a window still
    // showing is saved here.
    if (isVisible())
        saveFrame();
}

void WorkspaceWindow::restoreFrame()
{
    const QByteArray saved = QSettings().value(frameKey()).toByteArray();
    // Data that restoreGeometry() rejects is treated like no data: the window is centred.
    if (!saved.isEmpty() && restoreGeometry(saved))
        return;
    const QScreen* where = screen();
    if (!where)
        return;
    setGeometry(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, size(), where->availableGeometry()));
}

void WorkspaceWindow::saveFrame() const
{
    QSettings().setValue(frameKey(), saveGeometry());
}

void WorkspaceWindow::closeEvent(QCloseEvent* event)
{
    // An empty guard lets the window close.
    if (mayClose_ && !mayClose_()) {
        event->ignore();
        return;
    }
    event->accept();
}

void WorkspaceWindow::hideEvent(QHideEvent* event)
{
    saveFrame();
    QWidget::hideEvent(event);
}
