/*
 * Lays out the logo, two texts and the open button in a centred column, and paints the halo and
 * dashed outline behind them. The constructor builds the child widgets once and passes the
 * button's click on as openRequested(). paintEvent() works from the current rect(), so glow and
 * outline follow a resize without stored state.
 */
#include "WorkspaceDropZone.h"

#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoLogo.h"
#include "TovoStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The label comes back without a parent: the caller must add it to a layout, which hands it to the
// widget. Plain text format shows any markup in the text literally.
QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

WorkspaceDropZone::WorkspaceDropZone(const QString& title, const QString& detail, const QString& openTitle,
                                     QWidget* parent)
    : QWidget(parent), openButton_(new TovoButton(openTitle, TovoButton::Primary))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* logo = new TovoLogo(70);
    logo->setGraphicsEffect(TovoStyle::shadowEffect(TovoStyle::faded(TovoStyle::glow(), 0.31), 18, {0, 0}));

    QLabel* heading = textLabel(title, 23, QFont::Bold, Qt::white);
    TovoAccessible::setRole(heading, QAccessible::Heading);
    heading->setAccessibleName(title);

    QLabel* line = textLabel(detail, 12, QFont::Normal, TovoStyle::muted());

    connect(openButton_, &TovoButton::clicked, this, &WorkspaceDropZone::openRequested);

    // Explicit gaps rather than layout spacing: the button sits 5 pixels further down.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(0);
    // This stretch and the one at the end share the spare height equally, which keeps the column
    // in the middle.
    stack->addStretch();
    // The alignment keeps the logo at its own width. The two labels get none, so they span the
    // full width and wrap there.
    stack->addWidget(logo, 0, Qt::AlignHCenter);
    stack->addSpacing(12);
    stack->addWidget(heading);
    stack->addSpacing(12);
    stack->addWidget(line);
    stack->addSpacing(12 + 5);
    stack->addWidget(openButton_, 0, Qt::AlignHCenter);
    stack->addStretch();
}

void WorkspaceDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Fading to a transparent glow, not transparent black, keeps the edge of the halo from greying.
    const QColor centre = TovoStyle::faded(TovoStyle::glow(), 0.13);
    const QColor clear = TovoStyle::faded(TovoStyle::glow(), 0);
    constexpr qreal startRadius = 15;
    constexpr qreal endRadius = 230;
    QRadialGradient halo(QRectF(rect()).center(), endRadius);
    // Stops are fractions of the end radius: 15 / 230 is about 0.065, so the colour is flat for
    // the first 15 pixels, then fades out by pixel 230.
    halo.setStops({{0.0, centre}, {startRadius / endRadius, centre}, {1.0, clear}});
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), TovoStyle::corner, TovoStyle::corner);
    painter.fillPath(shape, halo);

    QPen dashes(TovoStyle::faded(TovoStyle::accent(), 0.27), 1, Qt::CustomDashLine, Qt::FlatCap,
                Qt::MiterJoin);
    // Dash lengths count in pen widths; with a pen of 1 they are 6 pixels drawn and 5 left open.
    dashes.setDashPattern({6, 5});
    dashes.setMiterLimit(10);
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so half a pixel inwards puts the 1-pixel line wholly inside
    // the widget. The radius shrinks by the same half to stay parallel to the filled shape.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), TovoStyle::corner - 0.5,
                            TovoStyle::corner - 0.5);
}
