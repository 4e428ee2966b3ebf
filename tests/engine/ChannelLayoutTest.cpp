// Which source channel lands where, for every output kind: WAV and AIFF keep
// every channel in its place (WAV naming the real positions), M4A folds to
// stereo with every source tone still audible on its own side.
#include "ExtractEngine.h"
#include "TempFolder.h"

#include "AudioAnalysis.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

using fixture::Codec;

namespace {

enum class Side { left, right, both };

struct LayoutCase {
    const char* name;
    fixture::AudioTrackSpec track;
    std::vector<Side> sides;      // where each source channel belongs in a stereo fold
    std::uint64_t wavMask;        // the speaker mask a WAV states; 0: none
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

std::vector<double> tones(int channels)
{
    std::vector<double> out;
    for (int c = 0; c < channels; ++c)
        out.push_back(300.0 + 200.0 * c);
    return out;
}

constexpr auto L = Side::left;
constexpr auto R = Side::right;
constexpr auto B = Side::both;

const LayoutCase layoutCases[] = {
    {"Mono", {.codec = Codec::aac, .channels = 1}, {B}, 0x4},
    {"Stereo", {.codec = Codec::aac, .channels = 2}, {L, R}, 0x3},
    {"LeftRightCentre", {.codec = Codec::aac, .channels = 3, .layout = "3.0"}, {L, R, B}, 0x7},
    // The encoder codes the fourth channel as LFE, which keeps low tones only, and
    // the decoder gives AAC's 5.1 with back channels, which the WAV names.
    {"FivePointOne",
     {.codec = Codec::aac, .channels = 6, .frequencies = {300, 500, 700, 60, 1100, 1300}, .layout = "5.1"},
     {L, R, B, B, L, R}, 0x3f},
    {"SevenPointOnePcm", {.codec = Codec::pcm_s16le, .channels = 8, .layout = "7.1"}, {L, R, B, B, L, R, L, R},
     0x63f},
    {"TenUnpositionedPcm",
     {.codec = Codec::pcm_s24le, .channels = 10, .frequencies = tones(10), .layout = "unknown"},
     {L, R, L, R, L, R, L, R, L, R}, 0},
};

class ChannelLayouts : public testing::TestWithParam<LayoutCase> {
protected:
    std::filesystem::path extract(AudioKind kind)
    {
        const std::filesystem::path movie = folder / "source.mov";
        if (!std::filesystem::exists(movie))
            fixture::writeMovie(movie, {.video = false, .seconds = 1.0, .audio = {GetParam().track}});
        // An audio-only movie has no video track, which inspection refuses; the
        // conversion itself only needs the audio, so the job is made by hand.
        AudioJob job(movie, 1.0, {AudioTrackInfo("Track 1", GetParam().track.channels)});
        AudioSettings settings;
        settings.kind = kind;
        settings.rate = GetParam().track.sampleRate;
        settings.bits = 24;
        auto results = ExtractEngine::batch({job}, settings, folder.path(), {});
        EXPECT_EQ(results.size(), 1u);
        if (results.empty() || !results[0].output) {
            ADD_FAILURE() << (results.empty() ? "no result" : results[0].issue.value_or(""));
            return {};
        }
        return *results[0].output;
    }

    std::vector<double> frequencies() const
    {
        const auto& track = GetParam().track;
        if (!track.frequencies.empty())
            return track.frequencies;
        std::vector<double> out;
        for (int c = 0; c < track.channels; ++c)
            out.push_back(fixture::toneFrequency(0, c));
        return out;
    }

    TempFolder folder;
};

TEST_P(ChannelLayouts, PcmKeepsEveryChannelInItsPlace)
{
    const LayoutCase& c = GetParam();
    for (AudioKind kind : {AudioKind::wav, AudioKind::aiff}) {
        SCOPED_TRACE(kind.rawValue());
        const std::filesystem::path output = extract(kind);
        if (output.empty())
            continue;
        const fixture::DecodedAudio decoded = fixture::decodeAudioFile(output);
        ASSERT_EQ(decoded.channels, c.track.channels);
        if (kind == AudioKind::wav) {
            EXPECT_EQ(decoded.channelMask, c.wavMask);
        }
        const std::vector<double> expected = frequencies();
        for (int ch = 0; ch < decoded.channels; ++ch)
            EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[static_cast<std::size_t>(ch)], decoded.sampleRate),
                        expected[static_cast<std::size_t>(ch)], 2.0)
                << "channel " << ch;
        std::filesystem::remove(output);
    }
}

TEST_P(ChannelLayouts, M4aFoldKeepsEveryToneOnItsSide)
{
    const LayoutCase& c = GetParam();
    const std::filesystem::path output = extract(AudioKind::m4a);
    if (output.empty())
        return;
    const fixture::DecodedAudio decoded = fixture::decodeAudioFile(output);
    ASSERT_EQ(decoded.channels, std::min(c.track.channels, 2));
    const std::vector<double> expected = frequencies();
    for (std::size_t ch = 0; ch < expected.size(); ++ch) {
        SCOPED_TRACE("source channel " + std::to_string(ch));
        const double left = fixture::toneLevel(decoded.samples[0], decoded.sampleRate, expected[ch]);
        const double right = decoded.channels > 1
                                 ? fixture::toneLevel(decoded.samples[1], decoded.sampleRate, expected[ch])
                                 : left;
        // Every tone stays clearly audible (its source amplitude is 0.5).
        EXPECT_GT(std::max(left, right), 0.05);
        switch (c.sides[ch]) {
        case Side::left: EXPECT_GT(left, 4 * right); break;
        case Side::right: EXPECT_GT(right, 4 * left); break;
        case Side::both: EXPECT_NEAR(left, right, 0.2 * std::max(left, right)); break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Source, ChannelLayouts, testing::ValuesIn(layoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
