/*
 * Shows three runs of text as one clickable link and opens the website on a click. The runs live
 * in a QTextDocument that rebuildText() fills again whenever the trailing text, the font or the
 * layout direction changes. The size queries and the painting share that document, so each query
 * sets the text width it needs and then puts back the widget's own. A click, by pointer or
 * keyboard, ends in openWebsite(), which checks the address before calling the opener.
 */
#include "TovoWebsiteLink.h"

#include "TovoAccessible.h"
#include "TovoStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QSettings>
#include <QtMath>
#include <QTextCursor>
#include <QUrl>

TovoWebsiteLink::TovoWebsiteLink(Opener open, const QString& leading, const QString& trailing, QWidget* parent)
    : QAbstractButton(parent), open_(std::move(open)), leading_(leading), trailing_(trailing)
{
    TovoAccessible::setRole(this, QAccessible::Link);
    const QSettings settings;
    // The fallback stands in for a missing key only. A stored empty address stays empty, and
    // openWebsite() then does nothing.
    address_ = settings.value(QStringLiteral("website/address"), fallbackAddress.toString()).toString();
    host_ = settings.value(QStringLiteral("website/host"), fallbackHost.toString()).toString();

    QFont medium = font();
    medium.setPixelSize(12);
    medium.setWeight(QFont::Medium);
    setFont(medium);
    setToolTip(tr("Opens the TovoTools website"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this the document's default margin would be added to every size below and would push
    // the text in from the widget's edge.
    text_.setDocumentMargin(0);
    rebuildText();

    connect(this, &QAbstractButton::clicked, this, &TovoWebsiteLink::openWebsite);
}

void TovoWebsiteLink::setTrailing(const QString& trailing)
{
    if (trailing == trailing_)
        return;
    trailing_ = trailing;
    rebuildText();
    emit trailingChanged(trailing);
}

QString TovoWebsiteLink::plainText() const
{
    return leading_ + host_ + trailing_;
}

void TovoWebsiteLink::rebuildText()
{
    // The document keeps its own copy of the font and direction, so both are handed over again on
    // each rebuild.
    text_.setDefaultFont(font());
    QTextOption option(Qt::AlignLeading);
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WordWrap);
    text_.setDefaultTextOption(option);

    text_.clear();
    QTextCursor cursor(&text_);
    QTextCharFormat quiet;
    quiet.setForeground(TovoStyle::muted());
    QTextCharFormat link;
    link.setForeground(TovoStyle::accent());
    link.setFontUnderline(true);
    cursor.insertText(leading_, quiet);
    cursor.insertText(host_, link);
    cursor.insertText(trailing_, quiet);

    setAccessibleName(plainText());
    updateGeometry();
    update();
}

QSize TovoWebsiteLink::sizeHint() const
{
    text_.setTextWidth(-1);
    // Rounded up, since a width of 101.2 cut to 101 would wrap the last word onto a second line.
    const QSize natural(qCeil(text_.idealWidth()), qCeil(text_.size().height()));
    text_.setTextWidth(width());
    return natural;
}

QSize TovoWebsiteLink::minimumSizeHint() const
{
    // Narrow enough to wrap down to its longest word; heightForWidth() gives the height.
    text_.setTextWidth(0);
    const int narrowest = qCeil(text_.idealWidth());
    text_.setTextWidth(width());
    return {narrowest, QFontMetrics(font()).height()};
}

int TovoWebsiteLink::heightForWidth(int width) const
{
    text_.setTextWidth(width);
    const int height = qCeil(text_.size().height());
    // paintEvent() draws the document as it was last laid out, so leaving the queried width in
    // place would paint the text with the wrong line breaks.
    text_.setTextWidth(this->width());
    return height;
}

void TovoWebsiteLink::resizeEvent(QResizeEvent* event)
{
    text_.setTextWidth(width());
    QAbstractButton::resizeEvent(event);
}

void TovoWebsiteLink::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        rebuildText();
    QAbstractButton::changeEvent(event);
}

void TovoWebsiteLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, TovoStyle::muted());
    text_.documentLayout()->draw(&painter, context);

    ring_.paint(painter, rect(), 3, TovoStyle::accent());
}

void TovoWebsiteLink::openWebsite()
{
    // An address that is not a complete URL opens nothing rather than a guess.
    const QUrl url(address_, QUrl::StrictMode);
    // A bare host name without a scheme parses as a valid but relative URL, so it is turned away
    // here. An empty opener is too, because calling an empty std::function throws.
    if (address_.isEmpty() || !url.isValid() || url.isRelative() || !open_)
        return;
    open_(url.toString(QUrl::FullyEncoded).toStdString());
}
