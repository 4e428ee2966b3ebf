#pragma once

#include "BoxBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace media::detail {

// Big-endian fields read in order, a block at a time; past the data they read
// as zero. Blocks start small and grow: most boxes are read for a field or two,
// a few tables to their end.
class BoxCursor {
public:
    BoxCursor(BoxBytes& bytes, std::int64_t at) : bytes_(bytes), position_(at) {}

    std::int64_t position() const { return position_; }
    void skip(std::int64_t count) { position_ += count; }
    std::uint32_t u8() { return byte(position_++); }
    std::uint32_t u16() { return u8() << 8 | u8(); }
    std::uint32_t u32() { return u16() << 16 | u16(); }
    std::uint64_t u64() { return std::uint64_t{u32()} << 32 | u32(); }

private:
    std::uint8_t byte(std::int64_t at);

    BoxBytes& bytes_;
    std::int64_t position_;
    std::array<std::uint8_t, 8192> buffer_;
    std::size_t block_ = 32;
    std::int64_t start_ = 0;
    std::int64_t length_ = 0;
};

} // namespace media::detail
