#include "OutputDescription.h"

#include <gtest/gtest.h>

namespace {

using Container = OutputDescription::Container;
using Codec = OutputDescription::Codec;

struct Case {
    const char* name;
    AudioSettings settings;
    SourceTrack track;
    OutputDescription expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DescribeOutput : public testing::TestWithParam<Case> {};

TEST_P(DescribeOutput, OwnsTheFormatRules)
{
    const Case& c = GetParam();
    const OutputDescription out = describeOutput(c.settings, c.track);
    EXPECT_EQ(out.container, c.expected.container);
    EXPECT_EQ(out.codec, c.expected.codec);
    EXPECT_EQ(out.sampleRate, c.expected.sampleRate);
    EXPECT_EQ(out.channels, c.expected.channels);
    EXPECT_EQ(out.bitDepth, c.expected.bitDepth);
    EXPECT_EQ(out.bigEndian, c.expected.bigEndian);
    EXPECT_EQ(out.bitRate, c.expected.bitRate);
    ASSERT_EQ(out.loudness.has_value(), c.expected.loudness.has_value());
    if (out.loudness) {
        EXPECT_DOUBLE_EQ(out.loudness->target, c.expected.loudness->target);
        EXPECT_DOUBLE_EQ(out.loudness->ceiling, c.expected.loudness->ceiling);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Case, DescribeOutput,
    testing::Values(
        // M4A ignores rate and depth, and folds anything beyond stereo.
        Case{"M4aHighAt48k", {AudioKind::m4a, AudioQuality::high, 48000, 24, {}}, {6},
             {Container::m4a, Codec::aac, 44100, 2, 0, false, 256000, {}}},
        Case{"M4aMonoStaysMono", {AudioKind::m4a, AudioQuality::small, 44100, 16, {}}, {1},
             {Container::m4a, Codec::aac, 44100, 1, 0, false, 96000, {}}},
        Case{"M4aNoChannelsStated", {AudioKind::m4a, AudioQuality::standard, 44100, 16, {}}, {0},
             {Container::m4a, Codec::aac, 44100, 1, 0, false, 160000, {}}},
        // WAV and AIFF keep every channel, at the settings' rate and depth.
        Case{"WavTenChannels", {AudioKind::wav, AudioQuality::standard, 48000, 24, {}}, {10},
             {Container::wav, Codec::pcmInteger, 48000, 10, 24, false, 0, {}}},
        Case{"AiffIsBigEndian", {AudioKind::aiff, AudioQuality::standard, 44100, 16, {}}, {2},
             {Container::aiff, Codec::pcmInteger, 44100, 2, 16, true, 0, {}}},
        Case{"NegativeChannelsAreOne", {AudioKind::aiff, AudioQuality::standard, 8000, 8, {}}, {-3},
             {Container::aiff, Codec::pcmInteger, 8000, 1, 8, true, 0, {}}},
        // Original: AAC and ALAC copied with their own rate and channels, anything else as High.
        Case{"OriginalCopiesAac", {AudioKind::m4a, AudioQuality::original, 44100, 16, {}},
             {6, 48000, 0, SourceTrack::Coding::aac}, {Container::m4a, Codec::copy, 48000, 6, 0, false, 0, {}}},
        Case{"OriginalCopiesAlac", {AudioKind::m4a, AudioQuality::original, 44100, 16, {}},
             {2, 96000, 24, SourceTrack::Coding::alac}, {Container::m4a, Codec::copy, 96000, 2, 0, false, 0, {}}},
        Case{"OriginalEncodesPcmAsHigh", {AudioKind::m4a, AudioQuality::original, 44100, 16, {}},
             {2, 48000, 24, SourceTrack::Coding::pcm}, {Container::m4a, Codec::aac, 44100, 2, 0, false, 256000, {}}},
        // For PCM, the source's rate, and 24 bits only for sources deeper than 16.
        Case{"OriginalWavKeepsTheRate", {AudioKind::wav, AudioQuality::original, 44100, 16, {}},
             {2, 96000, 24, SourceTrack::Coding::pcm}, {Container::wav, Codec::pcmInteger, 96000, 2, 24, false, 0, {}}},
        Case{"OriginalAiffFromAac", {AudioKind::aiff, AudioQuality::original, 48000, 24, {}},
             {2, 44100, 0, SourceTrack::Coding::aac}, {Container::aiff, Codec::pcmInteger, 44100, 2, 16, true, 0, {}}},
        // A loudness target: nothing is copied, AAC leaves its headroom below the ceiling, PCM none.
        Case{"LoudnessEncodesWhatOriginalWouldCopy",
             {AudioKind::m4a, AudioQuality::original, 44100, 16, LoudnessTarget{-16, -1}},
             {2, 48000, 0, SourceTrack::Coding::aac},
             {Container::m4a, Codec::aac, 44100, 2, 0, false, 256000, OutputFormat::Segments::preRolled, 1024, 1000 * 1024,
              OutputDescription::Loudness{-16, -2.5}}},
        // Speech's low bit rate needs more headroom than Standard's.
        Case{"LoudnessSpeechLeavesItsOwnHeadroom",
             {AudioKind::m4a, AudioQuality::speech, 16000, 16, LoudnessTarget{-16, -1}},
             {2, 48000, 0, SourceTrack::Coding::pcm},
             {Container::m4a, Codec::aac, 44100, 1, 0, false, 64000, OutputFormat::Segments::preRolled, 1024, 1000 * 1024,
              OutputDescription::Loudness{-16, -5}}},
        Case{"LoudnessKeepsOriginalPcmRateAndDepth",
             {AudioKind::wav, AudioQuality::original, 44100, 16, LoudnessTarget{-23, -2}},
             {2, 96000, 24, SourceTrack::Coding::pcm},
             {Container::wav, Codec::pcmInteger, 96000, 2, 24, false, 0, OutputFormat::Segments::atOffset, 1, 0,
              OutputDescription::Loudness{-23, -2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyPreset, QualityPicksRateAndDepth)
{
    struct Row {
        AudioQuality quality;
        std::int64_t rate;
        std::int64_t bits;
    };
    for (const Row& row : {Row{AudioQuality::small, 44100, 16}, Row{AudioQuality::standard, 48000, 16},
                           Row{AudioQuality::high, 48000, 24}, Row{AudioQuality::original, 8000, 8}}) {
        AudioSettings settings{AudioKind::wav, AudioQuality::standard, 8000, 8, {}};
        applyPreset(settings, row.quality);
        EXPECT_EQ(settings.quality, row.quality);
        EXPECT_EQ(settings.rate, row.rate);
        EXPECT_EQ(settings.bits, row.bits);
        EXPECT_EQ(settings.kind, AudioKind::wav);
    }
}

} // namespace
