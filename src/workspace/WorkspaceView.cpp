#include "WorkspaceView.h"

#include "MediaDrop.h"
#include "ToolView.h"
#include "TovoButton.h"
#include "TovoStyle.h"
#include "WorkSheetDialog.h"
#include "Workbench.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int headerHeight = 66;
constexpr int headerLogo = 43;

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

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
        if (keyboardFocus_) {
            painter.setOpacity(1);
            painter.setPen(QPen(TovoStyle::accent(), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        keyboardFocus_ = TovoStyle::isKeyboardFocus(event->reason());
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        keyboardFocus_ = false;
        QAbstractButton::focusOutEvent(event);
    }

private:
    bool keyboardFocus_ = false;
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
    , open_(new TovoButton(fromView(ToolView::openTitle)))
    , tool_(nullptr)
    , drop_(nullptr)
{
    auto* logo = new LogoButton;
    const QString about = tr("About %1").arg(fromView(ToolView::name));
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
    syncSheet();
}

WorkspaceView::~WorkspaceView() = default;

QSize WorkspaceView::sizeHint() const
{
    return {int(ToolView::windowSize.width), int(ToolView::windowSize.height)};
}

void WorkspaceView::syncSheet()
{
    open_->setEnabled(!workbench_.busy());

    const std::optional<WorkSheet>& sheet = workbench_.sheet();
    if (dialog_ && (!sheet || !(dialog_->sheetId() == sheet->id()))) {
        // Hidden at once, deleted later: this may run inside one of the dialog's own button handlers.
        dialog_->hide();
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    if (!sheet)
        return;
    if (dialog_) {
        dialog_->refresh();
        return;
    }
    dialog_ = new WorkSheetDialog(workbench_, this);
    // A sheet needs a window to hang over; one set while the window is hidden waits for it.
    if (isVisible())
        dialog_->open();
}

void WorkspaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (dialog_ && !dialog_->isVisible())
        dialog_->open();
}

void WorkspaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), TovoStyle::ink());
}
