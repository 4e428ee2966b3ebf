#pragma once

#include <cstdint>

// An sRGB colour without opacity, each component from 0 to 1. Palettes are
// written as 0xRRGGBB literals; anything above bit 23 is ignored so that a
// value copied with an alpha byte still names the same colour.
class ThemeRGB {
public:
    constexpr ThemeRGB() = default;
    constexpr explicit ThemeRGB(std::uint32_t rgb)
        : m_red(((rgb >> 16) & 0xFFu) / 255.0)
        , m_green(((rgb >> 8) & 0xFFu) / 255.0)
        , m_blue((rgb & 0xFFu) / 255.0)
    {
    }

    constexpr double red() const { return m_red; }
    constexpr double green() const { return m_green; }
    constexpr double blue() const { return m_blue; }

    friend constexpr bool operator==(const ThemeRGB&, const ThemeRGB&) = default;

private:
    double m_red = 0;
    double m_green = 0;
    double m_blue = 0;
};
