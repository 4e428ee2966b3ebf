#pragma once

#include <cstdint>

// An sRGB colour without opacity, each component from 0 to 1. Palettes are
// written as 0xRRGGBB literals; anything above bit 23 is ignored so that a
// value copied with an alpha byte still names the same colour.
class ThemeRGB {
public:
    constexpr ThemeRGB() = default;
    constexpr explicit ThemeRGB(std::uint32_t rgb)
        : red_(((rgb >> 16) & 0xFFu) / 255.0)
        , green_(((rgb >> 8) & 0xFFu) / 255.0)
        , blue_((rgb & 0xFFu) / 255.0)
    {
    }

    constexpr double red() const { return red_; }
    constexpr double green() const { return green_; }
    constexpr double blue() const { return blue_; }

    friend constexpr bool operator==(const ThemeRGB&, const ThemeRGB&) = default;

private:
    double red_ = 0;
    double green_ = 0;
    double blue_ = 0;
};
