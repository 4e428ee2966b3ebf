#include "platform/media/AudioFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using media::AudioFormat;
using media::CommonFormat;
using media::StreamDescription;

struct DescriptionCase {
    const char* name;
    StreamDescription description;
    std::optional<CommonFormat> common; // nullopt: not a usable format
    int bytesPerFrame;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }

StreamDescription pcm(int bits, bool isFloat, bool bigEndian, bool planar = false, int channels = 2, double rate = 48000)
{
    return {rate, channels, true, bits, isFloat, bigEndian, planar};
}

class FromDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(FromDescriptionTest, NamesTheLayoutTheEngineCanHandOnDirectly)
{
    const DescriptionCase& c = GetParam();
    std::optional<AudioFormat> format = AudioFormat::fromStreamDescription(c.description);
    ASSERT_EQ(format.has_value(), c.common.has_value());
    if (!format)
        return;
    EXPECT_EQ(format->commonFormat(), *c.common);
    EXPECT_EQ(format->bytesPerFrame(), c.bytesPerFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Case, FromDescriptionTest,
    ::testing::Values(DescriptionCase{"Int16", pcm(16, false, false), CommonFormat::pcmInt16, 4},
                      DescriptionCase{"Int16Planar", pcm(16, false, false, true), CommonFormat::pcmInt16, 2},
                      DescriptionCase{"Int32", pcm(32, false, false), CommonFormat::pcmInt32, 8},
                      DescriptionCase{"Float32", pcm(32, true, false), CommonFormat::pcmFloat32, 8},
                      DescriptionCase{"Float64Planar", pcm(64, true, false, true), CommonFormat::pcmFloat64, 8},
                      DescriptionCase{"Int16BigEndian", pcm(16, false, true), CommonFormat::other, 4},
                      DescriptionCase{"Float32BigEndian", pcm(32, true, true), CommonFormat::other, 8},
                      DescriptionCase{"Int24", pcm(24, false, false, false, 6), CommonFormat::other, 18},
                      DescriptionCase{"Int8", pcm(8, false, false, false, 1), CommonFormat::other, 1},
                      DescriptionCase{"Int64", pcm(64, false, false), CommonFormat::other, 16},
                      DescriptionCase{"Float16", pcm(16, true, false), std::nullopt, 0},
                      DescriptionCase{"Int12", pcm(12, false, false), std::nullopt, 0},
                      DescriptionCase{"NoChannels", pcm(16, false, false, false, 0), std::nullopt, 0},
                      DescriptionCase{"NoRate", pcm(16, false, false, false, 2, 0), std::nullopt, 0},
                      DescriptionCase{"NaNRate", pcm(16, false, false, false, 2, std::nan("")), std::nullopt, 0},
                      DescriptionCase{"LowestRate", pcm(16, false, false, false, 2, 1000), CommonFormat::pcmInt16, 4},
                      DescriptionCase{"HighestRate", pcm(16, false, false, false, 2, 768000), CommonFormat::pcmInt16, 4},
                      // A damaged header's rate: converting it would multiply the audio many thousand times.
                      DescriptionCase{"OneHertz", pcm(16, false, false, false, 2, 1), std::nullopt, 0},
                      DescriptionCase{"RateAbove768k", pcm(16, false, false, false, 2, 768001), std::nullopt, 0},
                      DescriptionCase{"Compressed", StreamDescription{48000, 2, false}, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct DifferenceCase {
    const char* name;
    StreamDescription other;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.name; }

class FormatEqualityTest : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(FormatEqualityTest, EveryFieldThatChangesTheBytesMatters)
{
    const AudioFormat base = AudioFormat::fromStreamDescription(pcm(16, false, false)).value();
    EXPECT_EQ(base, AudioFormat::fromStreamDescription(pcm(16, false, false)).value());
    EXPECT_FALSE(base == AudioFormat::fromStreamDescription(GetParam().other).value());
}

INSTANTIATE_TEST_SUITE_P(
    Field, FormatEqualityTest,
    ::testing::Values(DifferenceCase{"Rate", pcm(16, false, false, false, 2, 44100)},
                      DifferenceCase{"Channels", pcm(16, false, false, false, 1)},
                      DifferenceCase{"Bits", pcm(32, false, false)}, DifferenceCase{"Float", pcm(32, true, false)},
                      DifferenceCase{"ByteOrder", pcm(16, false, true)},
                      DifferenceCase{"Interleaving", pcm(16, false, false, true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFormatTest, ProcessingFormatIsNativeFloat32Interleaved)
{
    const AudioFormat f = AudioFormat::float32Interleaved(44100, 2);
    EXPECT_EQ(f.commonFormat(), CommonFormat::pcmFloat32);
    EXPECT_TRUE(f.isInterleaved());
    EXPECT_EQ(AudioFormat::fromStreamDescription(f.streamDescription()), f);
}

} // namespace
