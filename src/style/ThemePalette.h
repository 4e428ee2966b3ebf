#pragma once

#include "ThemeRGB.h"

#include <QStringView>

// The colours that differ between the applications of the family; every
// other colour is shared and lives in TovoStyle.
class ThemePalette {
public:
    constexpr ThemePalette(ThemeRGB accent, ThemeRGB highlight, ThemeRGB glow, ThemeRGB shadow)
        : accent_(accent), highlight_(highlight), glow_(glow), shadow_(shadow)
    {
    }

    // The row whose name equals appName exactly (case-sensitive), else the default row.
    static ThemePalette forApp(QStringView appName);

    constexpr ThemeRGB accent() const { return accent_; }
    constexpr ThemeRGB highlight() const { return highlight_; }
    constexpr ThemeRGB glow() const { return glow_; }
    // Kept so every row stays a complete palette; no token of this application reads it.
    constexpr ThemeRGB shadow() const { return shadow_; }

    friend constexpr bool operator==(const ThemePalette&, const ThemePalette&) = default;

private:
    ThemeRGB accent_;
    ThemeRGB highlight_;
    ThemeRGB glow_;
    ThemeRGB shadow_;
};
