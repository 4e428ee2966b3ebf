/*
 * Builds the single STREAMINFO body for a stream whose frames came from several encoders. The
 * caller adds up frame sizes and samples in tally and passes the audio, packed by hashedBytes, to
 * hash in stream order. streamInfo then writes those totals over a copy of one encoder's body and
 * closes the MD5, so it has to come last.
 */
#include "FlacStreamSummary.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

#include <algorithm>

namespace media::detail {

namespace {

constexpr std::size_t streamInfoBytes = 34;

} // namespace

void FlacFrameTally::frame(std::size_t bytes)
{
    const auto size = static_cast<std::int64_t>(bytes);
    smallest = std::min(smallest, size);
    largest = std::max(largest, size);
}

void FlacStreamSummary::Md5Deleter::operator()(AVMD5* md5) const { av_free(md5); }

FlacStreamSummary::FlacStreamSummary() : md5_(av_md5_alloc())
{
    if (!md5_)
        throw MediaError(FailureReason::noMemory);
    av_md5_init(md5_.get());
}

const std::uint8_t* FlacStreamSummary::hashedBytes(AVSampleFormat format, const std::uint8_t* samples,
                                                   std::size_t count, std::vector<std::uint8_t>& scratch,
                                                   std::size_t& size)
{
    if (format != AV_SAMPLE_FMT_S32) {
        size = count * 2;
        return samples;
    }
    // Each 32-bit sample shrinks to its top three bytes, low byte first: 0x12345600 becomes 56 34
    // 12.
    scratch.resize(count * 3);
    const auto* wide = reinterpret_cast<const std::int32_t*>(samples);
    for (std::size_t i = 0; i < count; ++i)
        AV_WL24(scratch.data() + 3 * i, static_cast<std::uint32_t>(wide[i] >> 8));
    size = scratch.size();
    return scratch.data();
}

void FlacStreamSummary::hash(const std::uint8_t* bytes, std::size_t size) { av_md5_update(md5_.get(), bytes, size); }

std::vector<std::uint8_t> FlacStreamSummary::streamInfo(const std::uint8_t* encoders, std::size_t size)
{
    if (!encoders || size < streamInfoBytes)
        throw MediaError(FailureReason::encodingFailed, "the encoder gave no STREAMINFO");
    std::vector<std::uint8_t> info(encoders, encoders + streamInfoBytes);
    // With no frames tallied, smallest is still the int64 maximum, so the encoder's own sizes
    // stay.
    if (tally.largest > 0) {
        AV_WB24(info.data() + 4, static_cast<std::uint32_t>(tally.smallest));
        AV_WB24(info.data() + 7, static_cast<std::uint32_t>(tally.largest));
    }
    const auto total = static_cast<std::uint64_t>(tally.samples);
    // The sample count has 36 bits: its top four share byte 13 with bits of the sample depth,
    // which must survive, and the other 32 follow.
    info[13] = static_cast<std::uint8_t>((info[13] & 0xF0) | ((total >> 32) & 0x0F));
    AV_WB32(info.data() + 14, static_cast<std::uint32_t>(total));
    av_md5_final(md5_.get(), info.data() + 18);
    return info;
}

} // namespace media::detail
