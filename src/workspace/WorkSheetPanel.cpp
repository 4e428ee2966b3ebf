#include "WorkSheetPanel.h"

#include "ClampedLabel.h"
#include "FocusRing.h"
#include "SheetProgressBar.h"
#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoLogo.h"
#include "TovoStyle.h"
#include "Workbench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int bodyPixels = 13;
constexpr qreal cardRadius = 12;
// The message of a working sheet may wrap once; room for both lines is kept
// from the start, so the sheet does not grow and shrink as files go by.
constexpr int messageLines = 2;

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
        ring_.paint(painter, rect(), 5, TovoStyle::accent());
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static constexpr int padding = 4;
    FocusRing ring_{this};
};

} // namespace

// The sheet proper: the launch gradient in a rounded frame, whose outline
// lights up in the accent colour while the sheet draws attention.
class WorkSheetPanel::Card : public QWidget {
public:
    explicit Card(const QVariantAnimation& flash) : flash_(flash) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
        painter.fillPath(shape, TovoStyle::directed(TovoStyle::launch(), layoutDirection()));

        const qreal lit = flash_.state() == QAbstractAnimation::Running ? flash_.currentValue().toReal() : 0;
        const QColor& rest = TovoStyle::border();
        const QColor& accent = TovoStyle::accent();
        const QColor outline = QColor::fromRgbF(rest.redF() + (accent.redF() - rest.redF()) * lit,
                                                rest.greenF() + (accent.greenF() - rest.greenF()) * lit,
                                                rest.blueF() + (accent.blueF() - rest.blueF()) * lit,
                                                rest.alphaF() + (accent.alphaF() - rest.alphaF()) * lit);
        TovoStyle::strokeInside(painter, QRectF(rect()), cardRadius, outline, 1 + lit);
    }

private:
    const QVariantAnimation& flash_;
};

WorkSheetPanel::WorkSheetPanel(Workbench& workbench, QWidget* over)
    : QWidget(over), workbench_(workbench), id_(workbench.sheet().value().id()), card_(new Card(flash_))
{
    // A sub-window keeps Tab among the sheet's own controls.
    setWindowFlags(Qt::SubWindow);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    TovoAccessible::setRole(this, QAccessible::Dialog);
    TovoAccessible::setModal(this);
    card_->setParent(this);
    card_->setObjectName(QStringLiteral("sheet"));

    flash_.setDuration(700);
    flash_.setKeyValueAt(0, 0.0);
    flash_.setKeyValueAt(0.25, 1.0);
    flash_.setKeyValueAt(1, 0.0);
    connect(&flash_, &QVariantAnimation::valueChanged, card_, [this] { card_->update(); });
    connect(&flash_, &QVariantAnimation::finished, card_, [this] { card_->update(); });

    const QFont base = font();
    title_ = textLabel(sized(base, 17, QFont::DemiBold), Qt::white);
    title_->setObjectName(QStringLiteral("title"));
    title_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    progress_ = new SheetProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    message_ = new ClampedLabel(messageLines);
    message_->setObjectName(QStringLiteral("message"));
    message_->setFont(sized(base, bodyPixels));
    message_->setColour(TovoStyle::muted());
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    {
        const QFontMetrics metrics(message_->font());
        message_->setFixedHeight(messageLines * metrics.height() + (messageLines - 1) * (metrics.lineSpacing() - metrics.height()));
    }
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

    auto* stack = new QVBoxLayout(card_);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    stack->addLayout(heading);
    stack->addWidget(progress_);
    stack->addWidget(message_);
    stack->addWidget(detail_);
    stack->addLayout(buttons);

    connect(dismiss_, &QAbstractButton::clicked, this, &WorkSheetPanel::dismiss);
    connect(action_, &QAbstractButton::clicked, this, &WorkSheetPanel::runAction);
    connect(&workbench_, &Workbench::progressChanged, this, &WorkSheetPanel::showProgress);
    connect(&workbench_, &Workbench::messageChanged, this, &WorkSheetPanel::showMessage);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });

    over->installEventFilter(this);
    setGeometry(over->rect());
    refresh();
    raise();
    show();
    takeFocus(Qt::OtherFocusReason);
}

QWidget* WorkSheetPanel::card() const
{
    return card_;
}

QAbstractButton* WorkSheetPanel::defaultButton() const
{
    return action_->isVisibleTo(card_) ? static_cast<QAbstractButton*>(action_) : dismiss_;
}

void WorkSheetPanel::refresh()
{
    const std::optional<WorkSheet>& sheet = workbench_.sheet();
    if (!sheet || !(sheet->id() == id_))
        return;

    working_ = sheet->working;
    const QString title = QString::fromStdString(sheet->title());
    title_->setText(title);
    setAccessibleName(title);
    progress_->setAccessibleName(title);

    progress_->setVisible(working_);
    message_->setVisible(working_);
    detail_->setText(QString::fromStdString(sheet->detail));
    detail_->setVisible(!working_ && !sheet->detail.empty());
    if (!working_)
        setAccessibleDescription(detail_->text());

    const bool hasAction = !working_ && sheet->action;
    dismiss_->setText(working_ || hasAction ? tr("Cancel") : tr("Done"));
    action_->setText(QString::fromStdString(sheet->actionTitle));
    action_->setVisible(hasAction);

    showProgress();
    showMessage();
    fitCard();
    if (hasFocus() || isAncestorOf(QApplication::focusWidget()))
        takeFocus(Qt::OtherFocusReason);
}

void WorkSheetPanel::showProgress()
{
    if (working_)
        progress_->setFraction(workbench_.progress());
}

void WorkSheetPanel::showMessage()
{
    if (!working_)
        return;
    // Only the text changes: the label keeps its two lines, so nothing is laid out again.
    const std::string& message = workbench_.message();
    message_->setText(message.empty() ? tr("Preparing…") : QString::fromStdString(message));
    // The status line is what the sheet says, so a reader hears it change.
    if (accessibleDescription() != message_->text())
        setAccessibleDescription(message_->text());
}

void WorkSheetPanel::fitCard()
{
    // The width is fixed, so wrapped text decides the height.
    QLayout* stack = card_->layout();
    stack->activate();
    const int height =
        stack->hasHeightForWidth() ? stack->totalHeightForWidth(sheetWidth) : stack->totalSizeHint().height();
    card_->setFixedSize(sheetWidth, height);
    card_->move((width() - sheetWidth) / 2, qMax(0, (this->height() - height) / 2));
}

void WorkSheetPanel::takeFocus(Qt::FocusReason reason)
{
    QAbstractButton* target = defaultButton();
    if (QApplication::focusWidget() != target)
        target->setFocus(reason);
}

void WorkSheetPanel::keepFocus(QWidget* now)
{
    // Whatever else in this window takes the focus while the sheet shows
    // hands it straight back: a key the sheet should answer must reach it.
    if (!isVisible() || !now || now == this || isAncestorOf(now) || now->window() != window())
        return;
    takeFocus(Qt::OtherFocusReason);
}

void WorkSheetPanel::drawAttention()
{
    raise();
    // Where the focus already is, it stays, ring and all; elsewhere it comes here.
    if (!isAncestorOf(QApplication::focusWidget()))
        takeFocus(Qt::OtherFocusReason);
    flash_.stop();
    flash_.start();
}

void WorkSheetPanel::dismiss()
{
    if (!working_) {
        clearOwnSheet();
        return;
    }
    // Only a request: the sheet stays until the task has noticed and stopped.
    if (auto cancel = workbench_.cancel())
        (*cancel)();
}

void WorkSheetPanel::clearOwnSheet()
{
    // A sheet that replaced this one is not the user's to dismiss from here.
    const std::optional<WorkSheet>& sheet = workbench_.sheet();
    if (sheet && sheet->id() == id_)
        workbench_.clearSheet();
}

void WorkSheetPanel::runAction()
{
    const std::optional<WorkSheet>& sheet = workbench_.sheet();
    if (working_ || !sheet || !(sheet->id() == id_) || !sheet->action)
        return;
    std::function<void()> action = sheet->action;
    workbench_.clearSheet();
    // At once, with this sheet gone: whatever the action opens next (a panel,
    // another sheet) follows it without a turn of the event loop between,
    // where files handed over by another launch could slip in.
    action();
}

void WorkSheetPanel::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (plain) {
            dismiss();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (plain) {
            // A working sheet has no default button.
            if (!working_)
                defaultButton()->click();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

bool WorkSheetPanel::event(QEvent* event)
{
    switch (event->type()) {
    // The backdrop takes the pointer, so nothing under it can be reached.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

bool WorkSheetPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        fitCard();
    }
    return QWidget::eventFilter(watched, event);
}

bool WorkSheetPanel::focusNextPrevChild(bool next)
{
    // Tab goes round the sheet's own buttons, in their order, and stays put
    // when there is only one (Cancel while the task works); Qt's own walk
    // would leave the sheet for the window behind, whose focus comes straight
    // back without its ring.
    QList<QWidget*> stops;
    for (QWidget* button : {static_cast<QWidget*>(dismiss_), static_cast<QWidget*>(action_)})
        if (button->isVisibleTo(this) && button->isEnabled())
            stops << button;
    if (stops.isEmpty())
        return false;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void WorkSheetPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitCard();
    takeFocus(Qt::OtherFocusReason);
}

void WorkSheetPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), TovoStyle::faded(TovoStyle::ink(), 0.62));
    // A soft shadow under the card: a few widening outlines, fainter outwards.
    const QRectF card = card_->geometry();
    painter.setPen(Qt::NoPen);
    for (int step = 1; step <= 6; ++step) {
        const qreal spread = 3.0 * step;
        painter.setBrush(QColor(0, 0, 0, 28 - 4 * step));
        painter.drawRoundedRect(card.adjusted(-spread, -spread + 6, spread, spread + 6), cardRadius + spread,
                                cardRadius + spread);
    }
}
