#include "TovoWebsiteLink.h"

#include "TovoAccessible.h"
#include "TovoStyle.h"
#include "platform/desktop/DesktopServices.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QSettings>
#include <QtMath>
#include <QTextCursor>
#include <QUrl>

TovoWebsiteLink::TovoWebsiteLink(desktop::DesktopServices& desktop, const QString& leading, const QString& trailing,
                                 QWidget* parent)
    : QAbstractButton(parent), m_desktop(desktop), m_leading(leading), m_trailing(trailing)
{
    TovoAccessible::setRole(this, QAccessible::Link);
    const QSettings settings;
    m_address = settings.value(QStringLiteral("website/address"), fallbackAddress.toString()).toString();
    m_host = settings.value(QStringLiteral("website/host"), fallbackHost.toString()).toString();

    QFont medium = font();
    medium.setPixelSize(12);
    medium.setWeight(QFont::Medium);
    setFont(medium);
    setToolTip(tr("Opens the TovoTools website"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_text.setDocumentMargin(0);
    rebuildText();

    connect(this, &QAbstractButton::clicked, this, &TovoWebsiteLink::openWebsite);
}

void TovoWebsiteLink::setTrailing(const QString& trailing)
{
    if (trailing == m_trailing)
        return;
    m_trailing = trailing;
    rebuildText();
    emit trailingChanged(trailing);
}

QString TovoWebsiteLink::plainText() const
{
    return m_leading + m_host + m_trailing;
}

void TovoWebsiteLink::rebuildText()
{
    m_text.setDefaultFont(font());
    QTextOption option(Qt::AlignLeading);
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WordWrap);
    m_text.setDefaultTextOption(option);

    m_text.clear();
    QTextCursor cursor(&m_text);
    QTextCharFormat quiet;
    quiet.setForeground(TovoStyle::muted());
    QTextCharFormat link;
    link.setForeground(TovoStyle::accent());
    link.setFontUnderline(true);
    cursor.insertText(m_leading, quiet);
    cursor.insertText(m_host, link);
    cursor.insertText(m_trailing, quiet);

    setAccessibleName(plainText());
    updateGeometry();
    update();
}

QSize TovoWebsiteLink::sizeHint() const
{
    m_text.setTextWidth(-1);
    const QSize natural(qCeil(m_text.idealWidth()), qCeil(m_text.size().height()));
    m_text.setTextWidth(width());
    return natural;
}

QSize TovoWebsiteLink::minimumSizeHint() const
{
    // Narrow enough to wrap down to its longest word; heightForWidth() gives the height.
    m_text.setTextWidth(0);
    const int narrowest = qCeil(m_text.idealWidth());
    m_text.setTextWidth(width());
    return {narrowest, QFontMetrics(font()).height()};
}

int TovoWebsiteLink::heightForWidth(int width) const
{
    m_text.setTextWidth(width);
    const int height = qCeil(m_text.size().height());
    m_text.setTextWidth(this->width());
    return height;
}

void TovoWebsiteLink::resizeEvent(QResizeEvent* event)
{
    m_text.setTextWidth(width());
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
    m_text.documentLayout()->draw(&painter, context);

    if (m_keyboardFocus) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TovoStyle::accent(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void TovoWebsiteLink::openWebsite()
{
    // An address that is not a complete URL opens nothing rather than a guess.
    const QUrl url(m_address, QUrl::StrictMode);
    if (m_address.isEmpty() || !url.isValid() || url.isRelative())
        return;
    m_desktop.openWebAddress(url.toString(QUrl::FullyEncoded).toStdString());
}

void TovoWebsiteLink::focusInEvent(QFocusEvent* event)
{
    // The ring is for people moving through the window with the keyboard; the
    // focus a window hands its first control when it opens draws nothing.
    m_keyboardFocus = TovoStyle::isKeyboardFocus(event->reason());
    QAbstractButton::focusInEvent(event);
}

void TovoWebsiteLink::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}
