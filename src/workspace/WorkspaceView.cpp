#include "WorkspaceView.h"

#include "FocusRing.h"
#include "MediaDrop.h"
#include "Product.h"
#include "ToolView.h"
#include "TovoButton.h"
#include "TovoStyle.h"
#include "TabOrder.h"
#include "WorkSheetPanel.h"
#include "Workbench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int headerHeight = 66;
constexpr int headerLogo = 43;


// The logo as a button without chrome; it only dims while held down.
class LogoButton : public QAbstractButton {
public:
    LogoButton()
    {
        setFixedSize(headerLogo, headerLogo);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isDown() ? 0.76 : 1.0);
        painter.drawPixmap(0, 0, TovoStyle::logo(headerLogo, devicePixelRatioF()));
        ring_.paint(painter, rect(), 10, TovoStyle::accent());
    }

private:
    FocusRing ring_{this};
};

// The bar across the top: a faint accent wash fading into the panel and ink
// colours, with a hairline along its bottom edge that fades out the same way.
class HeaderBar : public QWidget {
public:
    HeaderBar() { setFixedHeight(headerHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool rtl = isRightToLeft();
        QPainter painter(this);

        // From the top-leading corner to the middle of the trailing edge.
        QLinearGradient wash(rtl ? 1 : 0, 0, rtl ? 0 : 1, 0.5);
        wash.setCoordinateMode(QGradient::ObjectMode);
        wash.setStops({{0.0, TovoStyle::faded(TovoStyle::accent(), 0.1)},
                       {0.5, TovoStyle::panel()},
                       {1.0, TovoStyle::ink()}});
        painter.fillRect(rect(), wash);

        QLinearGradient line(rtl ? 1 : 0, 0, rtl ? 0 : 1, 0);
        line.setCoordinateMode(QGradient::ObjectMode);
        // Fading to transparent white rather than transparent black keeps the tail from greying.
        line.setStops({{0.0, TovoStyle::faded(TovoStyle::accent(), 0.62)},
                       {0.5, TovoStyle::border()},
                       {1.0, TovoStyle::faded(Qt::white, 0)}});
        painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    }
};

} // namespace

WorkspaceView::WorkspaceView(Workbench& workbench, desktop::DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , workbench_(workbench)
    , open_(new TovoButton(QString::fromUtf8(Product::openTitle)))
    , tool_(nullptr)
    , drop_(nullptr)
{
    auto* logo = new LogoButton;
    const QString about = tr("About %1").arg(QString::fromUtf8(Product::name));
    logo->setAccessibleName(about);
    logo->setToolTip(about);
    logo->setObjectName(QStringLiteral("about"));
    connect(logo, &QAbstractButton::clicked, this, &WorkspaceView::aboutRequested);

    auto* title = new QLabel(TovoStyle::title(24));
    title->setTextFormat(Qt::RichText);

    open_->setObjectName(QStringLiteral("open"));
    open_->setVisible(ToolView::showsToolbarOpen);
    connect(open_, &QAbstractButton::clicked, this, [this] { workbench_.pick(); });

    auto* header = new HeaderBar;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(21, 0, 21, 0);
    row->setSpacing(12);
    row->addWidget(logo, 0, Qt::AlignVCenter);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(open_, 0, Qt::AlignVCenter);

    tool_ = new ToolView(workbench, desktop);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header);
    stack->addWidget(tool_, 1);

    drop_ = MediaDrop::install(
        this, [this](std::vector<std::filesystem::path> files) { workbench_.open(std::move(files)); },
        [this] { return !workbench_.busy(); });

    // The coordinator changes busy in the same step as the sheet, so the sheet's signal covers both.
    connect(&workbench_, &Workbench::sheetChanged, this, &WorkspaceView::syncSheet);
    connect(tool_, &ToolView::tabStopsChanged, this, &WorkspaceView::orderTabs);
    syncSheet();
    orderTabs();
}

WorkspaceView::~WorkspaceView() = default;

QSize WorkspaceView::sizeHint() const
{
    return {int(ToolView::windowSize.width), int(ToolView::windowSize.height)};
}

WorkSheetPanel* WorkspaceView::sheetPanel() const
{
    return panel_;
}

void WorkspaceView::syncSheet()
{
    open_->setEnabled(!workbench_.busy());

    const std::optional<WorkSheet>& sheet = workbench_.sheet();
    if (panel_ && sheet && panel_->sheetId() == sheet->id()) {
        panel_->refresh();
        return;
    }
    if (!panel_ && !sheet)
        return;
    if (!panel_) {
        QWidget* focus = QApplication::focusWidget();
        focusBeforeSheet_ = focus && isAncestorOf(focus) ? focus : nullptr;
    }
    if (panel_) {
        // Let go of the focus before hiding, or Qt would pass it on as if by Tab.
        if (QWidget* focus = QApplication::focusWidget(); focus && panel_->isAncestorOf(focus))
            focus->clearFocus();
        // Hidden at once, deleted later: this may run inside one of the panel's own button handlers.
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    if (sheet) {
        // A child of the view, so it shows with the window, also when the
        // window comes up only after the sheet was set.
        panel_ = new WorkSheetPanel(workbench_, this);
        return;
    }
    const bool usable = focusBeforeSheet_ && focusBeforeSheet_->isVisible() && focusBeforeSheet_->isEnabled();
    if (usable)
        focusBeforeSheet_->setFocus(Qt::OtherFocusReason);
    // The task's finished step runs right after this, and may take away the
    // control just given the focus (the drop zone, once videos are queued)
    // or put the focus somewhere on purpose (the results); once it has run,
    // the focus must be on a control of the window.
    restored_ = usable ? focusBeforeSheet_.data() : nullptr;
    focusBeforeSheet_ = nullptr;
    QMetaObject::invokeMethod(this, &WorkspaceView::settleFocus, Qt::QueuedConnection);
}

void WorkspaceView::settleFocus()
{
    if (panel_)
        return;
    const bool restoredGone = restored_ && !(restored_->isVisible() && restored_->isEnabled());
    restored_ = nullptr;
    const QWidget* focus = window()->focusWidget();
    if (!restoredGone && focus && isAncestorOf(focus) && focus->isVisible() && focus->isEnabled())
        return;
    QWidget* next = tool_->restingFocus();
    if (!next)
        next = open_;
    next->setFocus(Qt::OtherFocusReason);
}

void WorkspaceView::presentSheet()
{
    if (panel_)
        panel_->drawAttention();
}

void WorkspaceView::orderTabs()
{
    // Rows may come in several batches within one turn; one pass afterwards does for all.
    if (tabsPending_)
        return;
    tabsPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            tabsPending_ = false;
            TabOrder::follow(this);
        },
        Qt::QueuedConnection);
}

void WorkspaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), TovoStyle::ink());
}
