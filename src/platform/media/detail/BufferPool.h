#pragma once

#include "FFmpegOwners.h"

#include <climits>
#include <cstddef>

namespace media::detail {

// Sample memory that one thread fills and another releases. Drawn from a pool,
// each buffer goes back to it when released, instead of being allocated on one
// thread and freed through the other's allocator, which costs both of them a lock.
class BufferPool {
public:
    // A buffer of at least bytes; null when there is no memory for it. A
    // larger request than before starts a larger pool; the old one lives on
    // until its last buffer is released.
    AVBufferRef* get(std::size_t bytes)
    {
        if (!pool_ || size_ < bytes) {
            // Rounded up so that buffers a few frames apart in length share a pool.
            const std::size_t size = (bytes + 4095) / 4096 * 4096;
            if (bytes == 0 || size > static_cast<std::size_t>(INT_MAX))
                return nullptr;
            pool_.reset(av_buffer_pool_init(size, nullptr));
            if (!pool_)
                return nullptr;
            size_ = size;
        }
        return av_buffer_pool_get(pool_.get());
    }

private:
    BufferPoolPtr pool_;
    std::size_t size_ = 0;
};

} // namespace media::detail
