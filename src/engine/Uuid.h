#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>

// A random (version 4) UUID; text() gives the standard upper-case form with hyphens.
class Uuid {
public:
    static Uuid random();

    std::string text() const;
    bool operator==(const Uuid&) const = default;
    // The bytes are random, so any eight of them make a good hash.
    std::size_t hash() const;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

template <>
struct std::hash<Uuid> {
    std::size_t operator()(const Uuid& uuid) const noexcept { return uuid.hash(); }
};
