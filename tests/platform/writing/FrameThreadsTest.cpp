// FLAC's encoder on several threads makes the very packets one encoder makes:
// the frames byte for byte (renumbered, CRCs recomputed), and a closing
// STREAMINFO whose sizes, length and MD5 are the whole stream's.
#include "platform/media/detail/EncodedFileOutput.h"
#include "platform/media/detail/FrameThreads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using media::AudioFileSettings;
using media::ChannelLayout;
using media::detail::FrameEncoder;
using media::detail::FrameThreads;

// One encoded packet, copied so that it can be compared after the encoder has moved on. The
// defaulted comparison covers the bytes, the timestamp and any new STREAMINFO, which stays empty
// for packets that carry none.
struct Packet {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts = 0;
    std::vector<std::uint8_t> streamInfo;
    bool operator==(const Packet&) const = default;
};

struct ThreadsCase {
    const char* name;
    int bits;
    int channels;
    int threads;
    int frames;
};

void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

media::detail::EncoderSettings flacSettings(const ThreadsCase& c)
{
    AudioFileSettings s;
    s.container = AudioFileSettings::Container::flac;
    s.format = AudioFileSettings::Format::flac;
    s.sampleRate = 48000;
    s.channels = c.channels;
    s.bitDepth = c.bits;
    s.blockFrames = 4096;
    return media::detail::encoderSettings(s, ChannelLayout::standard(c.channels));
}

// A tone per channel under noise that changes its level now and then, so
// that frames differ in size and in the predictor the encoder picks.
std::vector<std::uint8_t> samples(const ThreadsCase& c)
{
    const std::size_t width = c.bits == 16 ? 2 : 4;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.frames) * c.channels * width);
    std::uint32_t noise = 12345;
    for (int i = 0; i < c.frames; ++i)
        for (int ch = 0; ch < c.channels; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            // The integer division changes the level every 30000 frames: 0, then 0.05, then 0.1,
            // then 0 again. Cases shorter than 30000 frames are therefore pure tones.
            const double level = (i / 30000) % 3 == 0 ? 0.0 : 0.05 * ((i / 30000) % 3);
            // The shifted noise lies between 0 and 2^24 - 1, so this term runs from -1 up to just
            // below 1. With the tone at 0.4 and noise at most 0.1, the sum stays within 0.5 and
            // can't overflow a sample.
            const double v = 0.4 * std::sin(i * (0.01 + 0.003 * ch)) + level * ((noise >> 8) / 8388608.0 - 1.0);
            const std::size_t at = (static_cast<std::size_t>(i) * c.channels + ch) * width;
            if (width == 2) {
                const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
                std::memcpy(&out[at], &s, 2);
            } else {
                // The 24-bit value goes into the upper bytes of a 32-bit sample: 0.5 becomes
                // 4194304, then 1073741824 after the multiplication by 256.
                const auto s = static_cast<std::int32_t>(std::lround(v * 8388607)) * 256;
                std::memcpy(&out[at], &s, 4);
            }
        }
    return out;
}

// Everything the encoder gives for the samples, handed to it in uneven pieces.
std::vector<Packet> encode(FrameEncoder& encoder, const std::vector<std::uint8_t>& in, std::size_t frameBytes)
{
    std::vector<Packet> out;
    const auto sink = [&](AVPacket& packet) {
        Packet p;
        p.bytes.assign(packet.data, packet.data + packet.size);
        p.pts = packet.pts;
        std::size_t size = 0;
        if (const std::uint8_t* info = av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, &size))
            p.streamInfo.assign(info, info + size);
        out.push_back(std::move(p));
    };
    // The sizes fall below, on and above the 4096-frame block, and 131072 frames span two whole
    // runs of 16-bit stereo, so piece boundaries land at many places within blocks and runs.
    const int pieces[] = {1000, 7, 70000, 4096, 131072, 333};
    const std::size_t frames = in.size() / frameBytes;
    std::size_t at = 0;
    for (std::size_t i = 0; at < frames; ++i) {
        // The cap keeps the last piece inside the input: 20000 frames go in as 1000, 7 and then
        // the remaining 18993.
        const std::size_t n = std::min<std::size_t>(pieces[i % std::size(pieces)], frames - at);
        const std::uint8_t* planes[] = {in.data() + at * frameBytes};
        encoder.write(planes, static_cast<int>(n), sink);
        at += n;
    }
    // Without this the frames still held back, and the packet with the closing STREAMINFO, would
    // be missing.
    encoder.finish(sink);
    return out;
}

class FrameThreadsTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(FrameThreadsTest, MakesThePacketsOneEncoderMakes)
{
    const ThreadsCase& c = GetParam();
    const std::vector<std::uint8_t> in = samples(c);
    const std::size_t frameBytes = in.size() / static_cast<std::size_t>(c.frames);
    FrameEncoder one(flacSettings(c));
    FrameThreads threads(flacSettings(c), c.threads);
    // At most four encoders are used however many threads are asked for: 15 gives 4, while 3 gives
    // 3.
    EXPECT_EQ(threads.encoders(), std::min(c.threads, 4));
    const std::vector<Packet> expected = encode(one, in, frameBytes);
    const std::vector<Packet> got = encode(threads, in, frameBytes);
    ASSERT_GE(expected.size(), 2u);
    // Equal counts are required before the loop, which indexes both lists by the expected size.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(got[i] == expected[i]) << "packet " << i << " of " << expected.size() << " differs";
    // Checked on the single encoder's output; the loop has already shown the threaded packets
    // equal, so the closing STREAMINFO is known to have been present in both.
    EXPECT_FALSE(expected.back().streamInfo.empty());
}

// 48000 Hz: a run is 256 KiB of samples (16 blocks of 16-bit stereo, 2 of 24-bit 5.1).
const ThreadsCase cases[] = {
    {"Stereo16InLessThanOneRun", 16, 2, 4, 20000},
    {"Stereo16EndingOnARun", 16, 2, 3, 16 * 4096 * 5},
    {"Stereo16EndingInsideABlock", 16, 2, 2, 16 * 4096 * 7 + 1234},
    {"Stereo24ManyRuns", 24, 2, 4, 600000},
    {"Surround24MoreThreadsThanEncoders", 24, 6, 15, 400001},
    {"Mono16OneBlockOver", 16, 1, 4, 4097},
};

// The lengths probe the edges: five whole runs, seven runs plus 1234 frames, and 4097 frames,
// where a single frame is left for a second block.
INSTANTIATE_TEST_SUITE_P(Case, FrameThreadsTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
