#pragma once

#include <array>
#include <cstdint>
#include <string>

// A random (version 4) UUID; text() gives the standard upper-case form with hyphens.
class Uuid {
public:
    static Uuid random();

    std::string text() const;
    bool operator==(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};
