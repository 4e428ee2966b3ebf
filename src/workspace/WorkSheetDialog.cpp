#include "WorkSheetDialog.h"

#include "TovoButton.h"
#include "TovoLogo.h"
#include "TovoStyle.h"
#include "Workbench.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int bodyPixels = 13;

QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel* textLabel(const QFont& font, const QColor& colour)
{
    auto* label = new QLabel;
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

// A button that is only its text: no fill and no outline, dimmed while held down.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(const QFont& font)
    {
        setFont(font);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // A little room around the text for the focus ring and a comfortable hit area.
        return {metrics.horizontalAdvance(text()) + 2 * padding, qMax(22, metrics.height() + 2 * padding)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(!isEnabled() ? 0.42 : isDown() ? 0.76 : 1.0);
        if (keyboardFocus_) {
            painter.setPen(QPen(TovoStyle::accent(), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
        }
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // Only a person moving through the sheet with the keyboard needs to see the focus.
        keyboardFocus_ = TovoStyle::isKeyboardFocus(event->reason());
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        keyboardFocus_ = false;
        QAbstractButton::focusOutEvent(event);
    }

private:
    static constexpr int padding = 4;
    bool keyboardFocus_ = false;
};

// A thin rounded bar in the accent colour. Without a known fraction a short
// segment sweeps across it, and it animates only while that is on screen.
class SheetProgressBar : public QProgressBar {
public:
    static constexpr int steps = 1000;

    SheetProgressBar()
    {
        setTextVisible(false);
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        sweep_.setStartValue(0.0);
        sweep_.setEndValue(1.0);
        sweep_.setDuration(1400);
        sweep_.setLoopCount(-1);
        QObject::connect(&sweep_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setFraction(std::optional<double> fraction)
    {
        if (fraction && std::isfinite(*fraction)) {
            setRange(0, steps);
            setValue(int(std::lround(std::clamp(*fraction, 0.0, 1.0) * steps)));
        } else {
            setRange(0, 0);
        }
        animate();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = rect();
        const qreal radius = track.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(track, radius, radius);
        painter.fillPath(shape, TovoStyle::border());
        painter.setClipPath(shape);

        QRectF fill = track;
        if (indeterminate()) {
            const qreal segment = track.width() * 0.3;
            // Offset so that the first frame, before any animation step, already shows the segment.
            const qreal phase = std::fmod(sweep_.currentValue().toDouble() + 0.35, 1.0);
            fill.setLeft(-segment + phase * (track.width() + segment));
            fill.setWidth(segment);
        } else {
            const qreal done = qreal(value() - minimum()) / qreal(maximum() - minimum());
            fill.setWidth(track.width() * done);
        }
        if (isRightToLeft())
            fill.moveRight(track.right() - (fill.left() - track.left()));
        QPainterPath bar;
        bar.addRoundedRect(fill, radius, radius);
        painter.fillPath(bar, TovoStyle::accent());
    }

    void showEvent(QShowEvent* event) override
    {
        QProgressBar::showEvent(event);
        animate();
    }
    void hideEvent(QHideEvent* event) override
    {
        QProgressBar::hideEvent(event);
        animate();
    }

private:
    bool indeterminate() const { return minimum() == 0 && maximum() == 0; }

    void animate()
    {
        const bool run = indeterminate() && isVisible();
        if (run && sweep_.state() != QAbstractAnimation::Running)
            sweep_.start();
        else if (!run)
            sweep_.stop();
    }

    QVariantAnimation sweep_;
};

} // namespace

WorkSheetDialog::WorkSheetDialog(Workbench& workbench, QWidget* parent)
    // No close button: a working sheet can only be cancelled, a finished one is closed with "Done".
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , workbench_(workbench)
    , id_(workbench.sheet().value().id())
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);


    const QFont base = font();
    title_ = textLabel(sized(base, 17, QFont::DemiBold), Qt::white);
    title_->setObjectName(QStringLiteral("title"));
    title_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    auto* progress = new SheetProgressBar;
    progress_ = progress;
    progress_->setObjectName(QStringLiteral("progress"));
    message_ = textLabel(sized(base, bodyPixels), TovoStyle::muted());
    message_->setObjectName(QStringLiteral("message"));
    detail_ = textLabel(sized(base, bodyPixels), Qt::white);
    detail_->setObjectName(QStringLiteral("detail"));
    dismiss_ = new PlainButton(sized(base, bodyPixels));
    dismiss_->setObjectName(QStringLiteral("dismiss"));
    action_ = new TovoButton(QString(), TovoButton::Primary);
    action_->setObjectName(QStringLiteral("action"));

    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(new TovoLogo(40));
    heading->addWidget(title_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    buttons->addWidget(dismiss_);
    buttons->addWidget(action_);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    stack->addLayout(heading);
    stack->addWidget(progress_);
    stack->addWidget(message_);
    stack->addWidget(detail_);
    stack->addLayout(buttons);

    connect(dismiss_, &QAbstractButton::clicked, this, [this] {
        if (!working_) {
            clearOwnSheet();
            return;
        }
        // Only a request: the sheet stays until the task has noticed and stopped.
        if (auto cancel = workbench_.cancel())
            (*cancel)();
    });
    connect(action_, &QAbstractButton::clicked, this, &WorkSheetDialog::runAction);
    connect(&workbench_, &Workbench::progressChanged, this, &WorkSheetDialog::showProgress);
    connect(&workbench_, &Workbench::messageChanged, this, &WorkSheetDialog::showMessage);

    refresh();
}

void WorkSheetDialog::refresh()
{
    const std::optional<WorkSheet>& sheet = workbench_.sheet();
    if (!sheet || !(sheet->id() == id_))
        return;

    working_ = sheet->working;
    const QString title = QString::fromStdString(sheet->title());
    title_->setText(title);
    setWindowTitle(title);

    progress_->setVisible(working_);
    message_->setVisible(working_);
    detail_->setText(QString::fromStdString(sheet->detail));
    detail_->setVisible(!working_ && !sheet->detail.empty());

    const bool hasAction = !working_ && sheet->action;
    dismiss_->setText(working_ || hasAction ? tr("Cancel") : tr("Done"));
    action_->setText(QString::fromStdString(sheet->actionTitle));
    action_->setVisible(hasAction);

    showProgress();
    showMessage();
    fitHeight();
}

void WorkSheetDialog::showProgress()
{
    if (working_)
        static_cast<SheetProgressBar*>(progress_)->setFraction(workbench_.progress());
}

void WorkSheetDialog::showMessage()
{
    if (!working_)
        return;
    const std::string& message = workbench_.message();
    const QString text = message.empty() ? tr("Preparing…") : QString::fromStdString(message);
    if (text == message_->text())
        return;
    message_->setText(text);
    fitHeight();
}

void WorkSheetDialog::fitHeight()
{
    // The width is fixed, so wrapped text decides the height.
    QLayout* stack = layout();
    const int height =
        stack->hasHeightForWidth() ? stack->totalHeightForWidth(sheetWidth) : stack->totalSizeHint().height();
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

void WorkSheetDialog::clearOwnSheet()
{
    // A sheet that replaced this one is not the user's to dismiss from here.
    const std::optional<WorkSheet>& sheet = workbench_.sheet();
    if (sheet && sheet->id() == id_)
        workbench_.clearSheet();
}

void WorkSheetDialog::runAction()
{
    const std::optional<WorkSheet>& sheet = workbench_.sheet();
    if (working_ || !sheet || !(sheet->id() == id_) || !sheet->action)
        return;
    std::function<void()> action = sheet->action;
    workbench_.clearSheet();
    // On a later turn, once this sheet is gone, so the action may show a sheet of its own.
    QTimer::singleShot(0, &workbench_, std::move(action));
}

void WorkSheetDialog::reject()
{
    dismiss_->click();
}

void WorkSheetDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (event->modifiers() == Qt::NoModifier) {
            reject();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A working sheet has no default button, so Return must not reach
        // QDialog, which would press whichever button it finds.
        if (!working_) {
            if (action_->isVisibleTo(this))
                action_->click();
            else
                dismiss_->click();
        }
        event->accept();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void WorkSheetDialog::closeEvent(QCloseEvent* event)
{
    // Closing the window is the cancel key without the cancelling: a finished
    // sheet is dismissed through the workbench, a working one stays.
    event->ignore();
    if (!working_)
        clearOwnSheet();
}

void WorkSheetDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), TovoStyle::directed(TovoStyle::launch(), layoutDirection()));
}
