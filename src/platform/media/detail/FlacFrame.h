#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media::detail {

// A FLAC frame of a fixed-block stream moved to another place in the stream:
// its header's frame number (a UTF-8-coded count of frames) advanced by
// shift, and both CRCs recomputed. Appends the result to out; false for bytes
// that aren't such a frame.
bool appendRenumberedFlacFrame(const std::uint8_t* frame, std::size_t size, std::int64_t shift,
                               std::vector<std::uint8_t>& out);

} // namespace media::detail
