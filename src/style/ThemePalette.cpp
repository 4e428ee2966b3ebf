/*
 * Looks up an application's colours by name in a table fixed at compile time; a name without a row
 * falls through to the default colours.
 */
#include "ThemePalette.h"

namespace {

struct Row {
    QStringView name;
    ThemePalette palette;
};

constexpr Row rows[] = {
    {u"TovoExtract", {ThemeRGB(0x52E8B8), ThemeRGB(0xB2FFE4), ThemeRGB(0x20D6A6), ThemeRGB(0x057C6A)}},
};

constexpr ThemePalette defaultRow{ThemeRGB(0xFFA964), ThemeRGB(0xFFDDB1), ThemeRGB(0xFF813A), ThemeRGB(0xCD451E)};

} // namespace

ThemePalette ThemePalette::forApp(QStringView appName)
{
    for (const Row& row : rows)
        if (row.name == appName)
            return row.palette;
    return defaultRow;
}
