#include "AudioAnalysis.h"
#include "MovieFixture.h"
#include "Mp4Boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace fixture;

class FixtureSelfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // A random suffix keeps parallel ctest runs of the same test apart.
        const std::string name = std::string("tovo-fixture-") + test->name() + "-"
            + std::to_string(std::random_device{}());
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
};

void expectTones(const DecodedAudio& audio, int track)
{
    ASSERT_EQ(static_cast<int>(audio.samples.size()), audio.channels);
    for (int channel = 0; channel < audio.channels; ++channel) {
        EXPECT_NEAR(dominantFrequency(audio.samples[channel], audio.sampleRate), toneFrequency(track, channel), 15.0)
            << "track " << track << " channel " << channel;
    }
}

std::string majorBrand(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<char, 12> head{};
    in.read(head.data(), head.size());
    if (std::string(head.data() + 4, 4) != "ftyp")
        return "no ftyp";
    return std::string(head.data() + 8, 4);
}

TEST_F(FixtureSelfTest, Mp4WithVideoAndTwoAacTracksDecodesEachTrackToItsOwnTones)
{
    const auto path = folder / "two tracks.mp4";
    MovieSpec spec;
    spec.audio = {AudioTrackSpec{.language = "eng"}, AudioTrackSpec{.language = "fre"}};
    writeMovie(path, spec);

    const std::array<const char*, 2> languages{"eng", "fre"};
    for (int track = 0; track < 2; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const DecodedAudio audio = decodeAudioFile(path, track);
        EXPECT_NE(audio.container.find("mp4"), std::string::npos) << audio.container;
        EXPECT_EQ(audio.codec, "aac");
        EXPECT_EQ(audio.sampleRate, 48000);
        EXPECT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.audioStreams, 2);
        EXPECT_EQ(audio.videoStreams, 1);
        EXPECT_EQ(audio.language, languages[track]);
        // Neither the encoder's priming samples nor the last frame's padding may remain.
        EXPECT_EQ(audio.frames(), 48000);
        expectTones(audio, track);
    }
    EXPECT_THROW(decodeAudioFile(path, 2), std::runtime_error);
}

TEST_F(FixtureSelfTest, MovWithSixChannelPcmKeepsEveryChannelAndExactLength)
{
    const auto path = folder / "surround.mov";
    writeMovie(path, {.audio = {{.codec = Codec::pcm_s16be, .channels = 6, .sampleRate = 44100}}});

    const DecodedAudio audio = decodeAudioFile(path);
    EXPECT_EQ(audio.codec, "pcm_s16be");
    EXPECT_EQ(audio.bitsPerSample, 16);
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_EQ(audio.channels, 6);
    EXPECT_EQ(audio.videoStreams, 1);
    EXPECT_EQ(audio.frames(), 44100);
    expectTones(audio, 0);
}

TEST_F(FixtureSelfTest, EveryCodecRoundTripsThroughMovAtItsAmplitude)
{
    struct Case {
        Codec codec;
        const char* name;
        int bits; // unused for AAC
    };
    const Case cases[] = {
        {Codec::aac, "aac", 0},
        {Codec::pcm_s16be, "pcm_s16be", 16},
        {Codec::pcm_s16le, "pcm_s16le", 16},
        {Codec::pcm_s24be, "pcm_s24be", 24},
        {Codec::pcm_s24le, "pcm_s24le", 24},
        {Codec::pcm_f32be, "pcm_f32be", 32},
        {Codec::pcm_f32le, "pcm_f32le", 32},
    };
    constexpr double amplitude = 0.25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / (std::string(c.name) + ".mov");
        writeMovie(path, {.video = false,
                          .seconds = 0.6,
                          .audio = {{.codec = c.codec, .sampleRate = 44100, .amplitude = amplitude}}});

        const DecodedAudio audio = decodeAudioFile(path);
        EXPECT_EQ(audio.codec, c.name);
        EXPECT_EQ(audio.videoStreams, 0);
        if (c.codec != Codec::aac) {
            EXPECT_EQ(audio.bitsPerSample, c.bits);
        }
        EXPECT_EQ(audio.frames(), 26460);
        // Wrong scaling or byte order shows up as the wrong level.
        for (const auto& channel : audio.samples)
            EXPECT_NEAR(rms(channel), amplitude / std::numbers::sqrt2, 0.01);
        expectTones(audio, 0);
    }
}

// Absolute paths start with '/', which FFmpeg never reads as a protocol, so the
// names below are used relative to the test folder to expose any URL parsing.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentDirectory() { std::filesystem::current_path(previous_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

TEST_F(FixtureSelfTest, ContainerFollowsExtensionAndAnyFileNameIsSafe)
{
    struct Case {
        const char* name;
        const char* brand;
    };
    const Case cases[] = {
        {"clip.mov", "qt  "},
        {"CLIP.MP4", "isom"},
        {"clip.m4v", "M4V "},
        {"misleading.mkv", "qt  "},
        {"no extension", "qt  "},
        {"a:b #1?.mp4", "isom"},
        {"file:clip.mov", "qt  "},
        {"data:clip.m4v", "M4V "},
        {"\xc3\xbcnic\xc3\xb8" "de.mov", "qt  "},
        {"latin1 \xe9\xff.m4v", "M4V "},
    };
    const CurrentDirectory inFolder(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = c.name;
        writeMovie(path, {.seconds = 0.5, .audio = {{.channels = 1}}});
        ASSERT_TRUE(std::filesystem::is_regular_file(folder / c.name));
        EXPECT_EQ(majorBrand(path), c.brand);
        const DecodedAudio audio = decodeAudioFile(path);
        EXPECT_EQ(audio.videoStreams, 1);
        EXPECT_EQ(audio.channels, 1);
    }
}

bool holds(const mp4::Bytes& bytes, const char* type)
{
    return std::search(bytes.begin(), bytes.end(), type, type + 4) != bytes.end();
}

TEST_F(FixtureSelfTest, EachStructureOptionWritesItsBoxesAndKeepsTheTones)
{
    struct Case {
        const char* name;
        MovieSpec spec;
        bool (*written)(const mp4::Bytes&); // what the option makes the muxer write
        const char* codec;
    };
    const AudioTrackSpec mono{.channels = 1};
    const Case cases[] = {
        {"fragmented.mp4", {.audio = {mono}, .movflags = "frag_keyframe+empty_moov"},
         [](const mp4::Bytes& b) { return holds(b, "moof"); }, "aac"},
        {"index-first.mov", {.audio = {mono}, .movflags = "faststart"},
         [](const mp4::Bytes& b) { return mp4::topBox(b, "moov").offset < mp4::topBox(b, "mdat").offset; }, "aac"},
        {"b-frames.mp4", {.audio = {mono}, .bFrames = 2}, [](const mp4::Bytes& b) { return holds(b, "ctts"); }, "aac"},
        {"chapters.m4v", {.audio = {mono}, .chapters = {0.0, 0.5}},
         [](const mp4::Bytes& b) { return holds(b, "chap"); }, "aac"},
        // An empty edit, then the one that skips the encoder's priming.
        {"delayed.mov", {.audio = {{.channels = 1, .delay = 0.3}}},
         [](const mp4::Bytes& b) { return mp4::get32(b, mp4::audioBox(b, "moov/trak/edts/elst").payload() + 4) == 2; },
         "aac"},
        {"alac.mov", {.audio = {{.codec = Codec::alac, .channels = 1}}},
         [](const mp4::Bytes& b) { return holds(b, "alac"); }, "alac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / c.name;
        writeMovie(path, c.spec);
        EXPECT_TRUE(c.written(mp4::readBytes(path)));
        const DecodedAudio audio = decodeAudioFile(path);
        EXPECT_EQ(audio.codec, c.codec);
        // An empty moov has no edit list, so the AAC encoder's priming stays in.
        EXPECT_GE(audio.frames(), 48000);
        expectTones(audio, 0);
    }
    // The muxer says which options it took; one it didn't is an error.
    EXPECT_THROW(writeMovie(folder / "typo.mp4", {.audio = {mono}, .movflags = "fragkeyframe"}), std::exception);
    EXPECT_THROW(writeMovie(folder / "late.mp4", {.audio = {mono}, .chapters = {0.5, 0.2}}), std::invalid_argument);
}

TEST_F(FixtureSelfTest, Mp4RefusingPcmThrowsAndLeavesNoFile)
{
    const auto path = folder / "pcm.mp4";
    EXPECT_THROW(writeMovie(path, {.audio = {{.codec = Codec::pcm_s16le}}}), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DominantFrequency, FindsTonesBetweenScanSteps)
{
    struct Case {
        int sampleRate;
        double frequency;
    };
    const Case cases[] = {{48000, 1702.5}, {44100, 437.3}, {8000, 3333.3}, {22050, 9876.5}, {48000, 60.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sampleRate) + " Hz, tone " + std::to_string(c.frequency));
        std::vector<float> tone(static_cast<std::size_t>(c.sampleRate * 0.6));
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * c.frequency * i / c.sampleRate));
        EXPECT_NEAR(dominantFrequency(tone, c.sampleRate), c.frequency, 1.0);
    }
    EXPECT_EQ(dominantFrequency(std::vector<float>(4800, 0.0f), 48000), 0.0);
}

} // namespace
