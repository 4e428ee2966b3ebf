/*
 * Builds the text styles, labels and display strings of one screen. The font functions go through
 * sized(), which starts from the application font at the time of the call; label() leaves its
 * colour to setColour(), so new and recoloured labels follow the same path. No state is kept here.
 */
#include "ToolText.h"

#include <QApplication>
#include <QFile>
#include <QLabel>

namespace ToolText {

namespace {

QFont sized(int pixels, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

QFont body()
{
    return sized(13, QFont::Normal);
}

QFont medium()
{
    return sized(13, QFont::Medium);
}

QFont headline()
{
    return sized(13, QFont::Bold);
}

QFont caption()
{
    return sized(10, QFont::Normal);
}

QColor plain()
{
    return Qt::white;
}

QColor orange()
{
    // The desktop's standard orange as it reads on a dark surface.
    return QColor(0xFF, 0x9F, 0x0A);
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour)
{
    // No parent yet: the caller's layout or widget must take ownership.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setColour(label, colour);
    return label;
}

void setColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    // Setting the same colour again stops here and causes no palette change event.
    if (palette.color(QPalette::WindowText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QString display(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString display(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace ToolText
