#pragma once

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/samplefmt.h>
}

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace media::detail {

// The frame sizes and the length a FLAC stream's STREAMINFO states.
struct FlacFrameTally {
    std::int64_t samples = 0;
    std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
    std::int64_t largest = 0;

    void frame(std::size_t bytes);
};

// What STREAMINFO says of the whole when a FLAC stream's frames come from
// more than one encoder, none of which saw them all: the tally of its frames
// and the MD5 of its samples in order. Fed in order.
class FlacStreamSummary {
public:
    FlacStreamSummary();

    // The bytes FLAC's MD5 takes for count packed samples of format (the
    // encoder's S16, or S32 with the 24 bits at the top): little-endian at the
    // stream's depth. Points into samples, or into scratch.
    static const std::uint8_t* hashedBytes(AVSampleFormat format, const std::uint8_t* samples, std::size_t count,
                                           std::vector<std::uint8_t>& scratch, std::size_t& size);
    // Bytes as hashedBytes gives them.
    void hash(const std::uint8_t* bytes, std::size_t size);

    FlacFrameTally tally;

    // Any of the encoders' STREAMINFO bodies (block sizes, rate, channels and
    // depth are every one's alike) with the tally's sizes and length and the
    // MD5. Once only: it completes the MD5. Throws MediaError.
    std::vector<std::uint8_t> streamInfo(const std::uint8_t* encoders, std::size_t size);

private:
    struct Md5Deleter {
        void operator()(AVMD5* md5) const;
    };
    std::unique_ptr<AVMD5, Md5Deleter> md5_;
};

} // namespace media::detail
