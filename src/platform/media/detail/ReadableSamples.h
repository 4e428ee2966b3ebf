#pragma once

#include "PcmConversion.h"
#include "SampleBufferImpl.h"

#include <cstdint>
#include <vector>

namespace media::detail {

// The sample buffer's bytes as libswresample can read them, with input set to
// their spec: native-endian samples of a width it knows. Big-endian, 24-bit and
// signed 8-bit samples, which a movie's plain PCM track may store, are
// rewritten into scratch. Throws MediaError for a buffer it can't read.
const std::uint8_t* readableSamples(const SampleBuffer::Impl& buffer, PcmSpec& input,
                                    std::vector<std::uint8_t>& scratch);

} // namespace media::detail
