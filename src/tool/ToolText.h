#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <filesystem>
#include <string>

class QLabel;

// The text styles of the extraction screen, on the application font at the
// sizes the screen is designed in, and the colours its texts use.
namespace ToolText {

QFont body();     // 13 px regular: picker labels and entries
QFont medium();   // 13 px medium: file names
QFont headline(); // 13 px bold: card and section headings
QFont caption();  // 10 px regular: durations, captions, result lines

// Text without a colour of its own on the dark surfaces.
QColor plain();
// Issues and failures.
QColor orange();

// A plain-text label in font and colour.
QLabel* label(const QString& text, const QFont& font, const QColor& colour);
// Sets a label's text colour, leaving the rest of its palette alone.
void setColour(QLabel* label, const QColor& colour);

// A path as the file system spells it, and the engine's UTF-8 texts, for showing.
QString display(const std::filesystem::path& path);
QString display(const std::string& text);

} // namespace ToolText
