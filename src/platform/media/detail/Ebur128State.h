#pragma once

#include <ebur128.h>

#include <memory>

namespace media::detail {

struct Ebur128StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
// One libebur128 meter's state, owned.
using Ebur128State = std::unique_ptr<ebur128_state, Ebur128StateDeleter>;

} // namespace media::detail
