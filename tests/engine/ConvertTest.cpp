/*
 * Runs convert() on small movies written by the tests, then decodes the result to judge codec,
 * rate, channels, length and sound. The usual path is writeMovie, ExtractEngine::inspect for an
 * AudioJob, convert with some AudioSettings, and decodeAudioFile on the returned path. A table of
 * KindCase rows drives the parameterised test, while the plain tests cover bit rate, capacity,
 * progress, cancelling, fallback and failure texts. StagingFolder changes TMPDIR and one test
 * flips a static switch on AssetWriter, so these tests must not run side by side in one process.
 */
#include "Convert.h"
#include "ExtractEngine.h"
#include "TempFolder.h"
#include "ToolError.h"
#include "platform/media/AssetWriter.h"

#include "AudioAnalysis.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using fixture::Codec;
using fixture::MovieSpec;

namespace {

// Points the temporary folder at a fresh folder, so a test can see that nothing is ever written there.
class StagingFolder {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive the change. An unset variable is stored as an empty string.
    StagingFolder() : previous_(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "")
    {
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    // The variable is put back before folder_ is destroyed, since members go after the destructor
    // body, so TMPDIR does not name a folder that is already gone.
    ~StagingFolder()
    {
        // Empty stands for "was not set", so a TMPDIR that was set but empty also ends up unset.
        if (previous_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previous_.c_str(), 1);
    }
    bool empty() const { return std::filesystem::is_empty(folder_.path()); }

private:
    // Declared before previous_ and so built first, while TMPDIR still has its old value.
    TempFolder folder_;
    std::string previous_;
};

// Lists the names directly inside the folder, dot files and subfolders included, so a hidden
// leftover shows up in a comparison.
std::vector<std::string> entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The defaults describe 44.1 kHz, 16-bit, standard quality, so a test names just the settings it
// is about.
AudioSettings settingsOf(AudioKind kind, std::int64_t rate = 44100, std::int64_t bits = 16,
                         AudioQuality quality = AudioQuality::standard)
{
    AudioSettings settings;
    settings.kind = kind;
    settings.quality = quality;
    settings.rate = rate;
    settings.bits = bits;
    return settings;
}

// One row of the table: the movie to write, the track and settings to convert with, and what the
// decoded output must then show.
struct KindCase {
    const char* title;
    const char* source;
    MovieSpec movie;
    // Counts from zero: 1 picks the second track of two.mov.
    std::int64_t track;
    AudioSettings settings;
    const char* codec;
    int rate;
    int channels;
    // Which source track and channel each output channel must carry; -1: a downmix, only checked for sound.
    std::vector<int> sourceChannels;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.title; }

class ConvertKind : public testing::TestWithParam<KindCase> {};

} // namespace

TEST_P(ConvertKind, WritesTheRightFormatLengthAndContent)
{
    const KindCase& c = GetParam();
    TempFolder folder;
    StagingFolder staging;
    auto source = folder / c.source;
    fixture::writeMovie(source, c.movie);
    AudioJob job = ExtractEngine::inspect(source);
    // The issue is dereferenced only when the check fails, which is when it holds a value.
    ASSERT_FALSE(job.issue) << *job.issue;
    job.track = c.track;

    auto destination = folder / ("out." + c.settings.kind.ext());
    auto installed = convert(job, c.settings, destination, {});
    // The returned path equals the requested one because the name was free; a taken name gives a
    // numbered one, as the fallback test shows.
    EXPECT_EQ(installed, destination);
    EXPECT_TRUE(staging.empty());
    // Both lists are sorted, so the comparison demands exactly the source and the output,
    // whichever name comes first.
    std::vector<std::string> expected{c.source, destination.filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(folder.path()), expected) << "hidden or partial files left beside the output";

    auto decoded = fixture::decodeAudioFile(installed);
    EXPECT_EQ(decoded.codec, c.codec);
    EXPECT_EQ(decoded.sampleRate, c.rate);
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.videoStreams, 0);
    // A PCM output matches the source length to a few samples, AAC to within one frame.
    double tolerance = c.settings.kind == AudioKind::m4a ? 1024.0 / c.rate : 8.0 / c.rate;
    // At 44100 Hz the tolerance is about 23 ms for M4A (1024 / 44100) and about 0.18 ms for PCM (8
    // / 44100).
    EXPECT_NEAR(decoded.durationSeconds(), c.movie.seconds, tolerance);
    // Fatal on purpose: the loop indexes sourceChannels by output channel and would run past its
    // end if a row were too short.
    ASSERT_EQ(static_cast<int>(c.sourceChannels.size()), c.channels);
    for (int ch = 0; ch < c.channels; ++ch) {
        // Catches a silent channel, and is the sole check on content for a downmix.
        EXPECT_GT(fixture::rms(decoded.samples[static_cast<std::size_t>(ch)]), 0.05) << "channel " << ch;
        if (c.sourceChannels[static_cast<std::size_t>(ch)] < 0)
            continue;
        // The expected tone is looked up by source track and channel, so taking the wrong track or
        // swapping channels shows as a wrong frequency.
        EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[static_cast<std::size_t>(ch)], decoded.sampleRate),
                    fixture::toneFrequency(static_cast<int>(c.track), c.sourceChannels[static_cast<std::size_t>(ch)]),
                    5.0)
            << "channel " << ch;
    }
}

// The M4A rows ask for 48000, 44100 and 8000 Hz and all expect 44100, so the rate setting has no
// effect there. Six channels stay six in WAV but become two in M4A, and mono stays mono. The last
// argument turns each title into the test name, so titles must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvertKind,
    testing::Values(
        KindCase{"AacToM4aHigh", "clip.mp4", {true, 1.0, {{Codec::aac, 2, 48000}}}, 0,
                 settingsOf(AudioKind::m4a, 48000, 16, AudioQuality::high), "aac", 44100, 2, {0, 1}},
        KindCase{"SecondTrackToWav48k24", "two.mov", {true, 1.0, {{Codec::aac, 2, 48000}, {Codec::aac, 2, 44100}}}, 1,
                 settingsOf(AudioKind::wav, 48000, 24), "pcm_s24le", 48000, 2, {0, 1}},
        KindCase{"AacToAiff44k16", "clip.m4v", {true, 1.0, {{Codec::aac, 2, 48000}}}, 0,
                 settingsOf(AudioKind::aiff, 44100, 16), "pcm_s16be", 44100, 2, {0, 1}},
        KindCase{"Aiff24FromBigEndianPcm", "be.mov", {true, 1.0, {{Codec::pcm_s24be, 1, 96000}}}, 0,
                 settingsOf(AudioKind::aiff, 48000, 24), "pcm_s24be", 48000, 1, {0}},
        KindCase{"SixChannelsToWavKeepEveryChannel", "surround.mov", {true, 1.0, {{Codec::pcm_s16le, 6, 48000}}}, 0,
                 settingsOf(AudioKind::wav, 44100, 16), "pcm_s16le", 44100, 6, {0, 1, 2, 3, 4, 5}},
        KindCase{"SixChannelsToM4aDownmix", "surround.mov", {true, 1.0, {{Codec::pcm_s16le, 6, 48000}}}, 0,
                 settingsOf(AudioKind::m4a), "aac", 44100, 2, {-1, -1}},
        KindCase{"MonoStaysMonoInM4a", "mono.mp4", {true, 1.0, {{Codec::aac, 1, 22050}}}, 0,
                 settingsOf(AudioKind::m4a, 8000, 24, AudioQuality::small), "aac", 44100, 1, {0}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(Convert, M4aRequestsThePresetBitRate)
{
    TempFolder folder;
    auto source = folder / "clip.mp4";
    fixture::writeMovie(source, {true, 2.0, {{Codec::aac, 2, 44100}}});
    AudioJob job = ExtractEngine::inspect(source);
    // Original copies an AAC track as it is; its own test sees to that.
    for (AudioQuality quality : {AudioQuality::small, AudioQuality::standard, AudioQuality::high}) {
        auto out = convert(job, settingsOf(AudioKind::m4a, 44100, 16, quality), folder / "out.m4a", {});
        auto decoded = fixture::decodeAudioFile(out);
        // The encoder need not hit the requested rate exactly, so 35 percent either way is
        // accepted.
        EXPECT_NEAR(static_cast<double>(decoded.bitRate), static_cast<double>(quality.bitRate()),
                    0.35 * static_cast<double>(quality.bitRate()))
            << quality.rawValue();
        // Frees the name, so the next quality writes to out.m4a again.
        std::filesystem::remove(out);
    }
}

TEST(Convert, ZeroChannelTrackIsWrittenWithOneChannel)
{
    TempFolder folder;
    auto source = folder / "clip.mov";
    fixture::writeMovie(source, {true, 0.5, {{Codec::aac, 1, 44100}}});
    // The job is built by hand instead of by inspect, so its label can say 0 channels while the
    // file really has one.
    AudioJob job(source, 0.5, {AudioTrackInfo("Track 1 · 0 ch · 44.1 kHz", 0)});
    auto decoded = fixture::decodeAudioFile(convert(job, settingsOf(AudioKind::wav), folder / "out.wav", {}));
    EXPECT_EQ(decoded.channels, 1);
}

// Checks both routes through ConversionTrace. 32-bit float at 44100 Hz going to a 44100 Hz WAV
// makes no converter and keeps exactly 44100 frames; asking for 48000 Hz makes one converter,
// flushed once at the end.
TEST(Convert, SourceInTheProcessingFormatNeedsNoConverter)
{
    TempFolder folder;
    auto source = folder / "float.mov";
    fixture::writeMovie(source, {true, 1.0, {{Codec::pcm_f32le, 2, 44100}}});
    AudioJob job = ExtractEngine::inspect(source);

    ConversionTrace direct;
    auto decoded = fixture::decodeAudioFile(convert(job, settingsOf(AudioKind::wav), folder / "a.wav", {}, {}, &direct));
    EXPECT_EQ(direct.convertersMade, 0);
    EXPECT_EQ(direct.flushes, 0);
    EXPECT_EQ(decoded.frames(), 44100);

    ConversionTrace resampled;
    decoded = fixture::decodeAudioFile(convert(job, settingsOf(AudioKind::wav, 48000), folder / "b.wav", {}, {}, &resampled));
    EXPECT_EQ(resampled.convertersMade, 1);
    EXPECT_EQ(resampled.flushes, 1);
    // The flush drains what the resampler held back: the length is the source's, not a buffer short.
    EXPECT_NEAR(static_cast<double>(decoded.frames()), 48000.0, 4.0);
}

TEST(Convert, OutputCapacityRule)
{
    // The rule is the frame count scaled by the rates, rounded up, plus 256: 1024 × 44100 / 48000
    // is 940.8, so 941 + 256 = 1197. Equal rates give 1024 + 256 = 1280, and 1 × 192000 / 8000 +
    // 256 gives 280.
    EXPECT_EQ(conversionCapacity(1024, 48000, 44100), 1197u);
    EXPECT_EQ(conversionCapacity(1024, 44100, 44100), 1280u);
    EXPECT_EQ(conversionCapacity(1, 8000, 192000), 280u);
    // A zero source rate cannot be divided by, and INT32_MAX frames times 24 no longer fits in 32
    // bits; both give no value instead of a wrong one.
    EXPECT_FALSE(conversionCapacity(1, 0, 44100).has_value());
    EXPECT_FALSE(conversionCapacity(INT32_MAX, 8000, 192000).has_value());
}

TEST(Convert, ProgressIsThinnedClampedAndFinishesAfterInstallation)
{
    TempFolder folder;
    auto source = folder / "clip.mp4";
    fixture::writeMovie(source, {true, 3.0, {{Codec::aac, 2, 48000}}});
    AudioJob inspected = ExtractEngine::inspect(source);
    // A duration of 0 stands for an unknown length, where no true fraction can be worked out.
    for (double duration : {inspected.duration, 0.0}) {
        AudioJob job = inspected;
        job.duration = duration;
        std::vector<double> reports;
        auto destination = folder / "out.wav";
        auto out = convert(job, settingsOf(AudioKind::wav), destination, [&](double f) {
            // 1.0 arrives only once the file stands at its final name.
            if (f == 1.0) {
                EXPECT_TRUE(std::filesystem::exists(destination));
            }
            reports.push_back(f);
        });
        // Fatal, because the code below reads the last report and the one before it.
        ASSERT_GE(reports.size(), 3u) << "duration " << duration;
        EXPECT_EQ(reports.back(), 1.0);
        // Leaves out the last report, which is the 1.0 checked above.
        for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_LE(reports[i], 0.99);
            EXPECT_GE(reports[i], 0.0);
            if (i > 0 && duration > 0) {
                EXPECT_GT(reports[i] - reports[i - 1], 0.008);
            }
        }
        // With no duration to divide by, the fraction is clamped, so the report before the last is
        // exactly 0.99.
        if (duration == 0) {
            EXPECT_EQ(reports[reports.size() - 2], 0.99);
        } else {
            // Steps above 0.008 between 0 and 0.99 allow at most 125 reports, plus the final 1.0.
            EXPECT_LT(reports.size(), 130u);
        }
        // Without this the second round would find the old file at destination, and the exists
        // check in the callback would prove nothing.
        std::filesystem::remove(out);
    }
}

TEST(Convert, CancellingMidFileLeavesNothing)
{
    TempFolder folder;
    StagingFolder staging;
    auto source = folder / "clip.mp4";
    fixture::writeMovie(source, {true, 3.0, {{Codec::aac, 2, 48000}}});
    AudioJob job = ExtractEngine::inspect(source);
    for (AudioKind kind : AudioKind::allCases) {
        // A stop request cannot be taken back, so each kind needs its own source.
        std::stop_source stop;
        EXPECT_THROW(convert(job, settingsOf(kind), folder / ("out." + kind.ext()),
                             [&](double f) {
                                 // Stops from inside the progress callback, so the conversion is
                                 // under way and has already handled part of the audio.
                                 if (f > 0.3)
                                     stop.request_stop();
                             },
                             stop.get_token()),
                     CancellationError)
            << kind.rawValue();
        EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"clip.mp4"});
        EXPECT_TRUE(staging.empty());
    }
}

TEST(Convert, AacFallsBackToTheAudioFileWriter)
{
    TempFolder folder;
    auto source = folder / "clip.mp4";
    fixture::writeMovie(source, {true, 1.0, {{Codec::aac, 2, 48000}}});
    AudioJob job = ExtractEngine::inspect(source);
    media::AssetWriter::setAvailableForTesting(false);
    ConversionTrace trace;
    auto out = convert(job, settingsOf(AudioKind::m4a), folder / "out.m4a", {}, {}, &trace);
    // The switch is static and outlasts the call; the second conversion below needs it on again.
    media::AssetWriter::setAvailableForTesting(true);
    EXPECT_FALSE(trace.usedAssetWriter);
    auto decoded = fixture::decodeAudioFile(out);
    EXPECT_EQ(decoded.codec, "aac");
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_NEAR(decoded.durationSeconds(), 1.0, 1024.0 / 44100);
    EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], 44100), fixture::toneFrequency(0, 0), 5.0);

    ConversionTrace normal;
    convert(job, settingsOf(AudioKind::m4a), folder / "out.m4a", {}, {}, &normal);
    EXPECT_TRUE(normal.usedAssetWriter);
    // The first out.m4a is still there, so the second conversion takes a numbered name instead of
    // replacing it.
    EXPECT_TRUE(std::filesystem::exists(folder / "out 2.m4a"));
}

TEST(Convert, FailuresGiveTheirTextAndLeaveNothing)
{
    TempFolder folder;
    StagingFolder staging;
    auto source = folder / "clip.mov";
    fixture::writeMovie(source, {true, 1.0, {{Codec::aac, 2, 48000}}});
    AudioJob job = ExtractEngine::inspect(source);

    struct Case { const char* title; std::int64_t track; std::filesystem::path destination; const char* message; };
    // The message counts tracks from one, so index 1 reads as track 2 and index -1 as track 0.
    for (const auto& c : {Case{"track past the end", 1, folder / "a.wav", "This video has 1 audio track, so there is no track 2."},
                          Case{"negative track", -1, folder / "a.wav", "This video has 1 audio track, so there is no track 0."},
                          Case{"folder gone", 0, folder / "gone" / "a.wav", "The folder no longer exists."}}) {
        AudioJob j = job;
        j.track = c.track;
        try {
            convert(j, settingsOf(AudioKind::wav), c.destination, {});
            // Reached when convert returns normally; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.title << ": no error";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.message) << c.title;
        }
        // Also shows that the missing "gone" folder was not created along the way.
        EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"clip.mov"}) << c.title;
        EXPECT_TRUE(staging.empty()) << c.title;
    }
}
