#include "BoxCursor.h"

#include <algorithm>

namespace media::detail {

std::uint8_t BoxCursor::byte(std::int64_t at)
{
    if (at < start_ || at >= start_ + length_) {
        block_ = std::min(block_ * 2, buffer_.size());
        start_ = at;
        length_ = static_cast<std::int64_t>(bytes_.read(at, buffer_.data(), block_));
        if (length_ == 0)
            return 0;
    }
    return buffer_[static_cast<std::size_t>(at - start_)];
}

} // namespace media::detail
