#pragma once

#include "ThemeRGB.h"

#include <QStringView>

// The colours that differ between the applications of the family; every
// other colour is shared and lives in TovoStyle.
class ThemePalette {
public:
    constexpr ThemePalette(ThemeRGB accent, ThemeRGB highlight, ThemeRGB glow, ThemeRGB shadow)
        : m_accent(accent), m_highlight(highlight), m_glow(glow), m_shadow(shadow)
    {
    }

    // The row whose name equals appName exactly (case-sensitive), else the default row.
    static ThemePalette forApp(QStringView appName);

    constexpr ThemeRGB accent() const { return m_accent; }
    constexpr ThemeRGB highlight() const { return m_highlight; }
    constexpr ThemeRGB glow() const { return m_glow; }
    // Kept so every row stays a complete palette; no token of this application reads it.
    constexpr ThemeRGB shadow() const { return m_shadow; }

    friend constexpr bool operator==(const ThemePalette&, const ThemePalette&) = default;

private:
    ThemeRGB m_accent;
    ThemeRGB m_highlight;
    ThemeRGB m_glow;
    ThemeRGB m_shadow;
};
