#include "Convert.h"
#include "ExtractEngine.h"
#include "TempFolder.h"

#include "AudioAnalysis.h"
#include "MovieFixture.h"
#include "FfmpegCommand.h"
#include "Mp4Boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

using fixture::Codec;
using fixture::Content;
using fixture::MovieSpec;

namespace {

// What ffmpeg's own ebur128 filter, an independent meter, says of a file.
struct Reading {
    double integrated = 0;
    double truePeak = 0;
};

Reading meter(const std::filesystem::path& file)
{
    // FFmpeg's own Opus decoder gets SILK and hybrid frames wrong; libopus is the reference.
    const std::string decoder = file.extension() == ".opus" ? "-c:a libopus " : "";
    const std::string command = "ffmpeg -hide_banner -nostats " + decoder + "-i '" + file.string()
                                + "' -af ebur128=peak=true -f null - 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("can't run ffmpeg");
    std::string text;
    std::array<char, 4096> chunk{};
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        text.append(chunk.data(), n);
    ::pclose(pipe);
    const std::string summary = text.substr(std::min(text.find("Summary:"), text.size()));
    std::smatch i, peak;
    if (!std::regex_search(summary, i, std::regex(R"(I:\s+(-?[0-9.]+|-inf) LUFS)"))
        || !std::regex_search(summary, peak, std::regex(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)")))
        throw std::runtime_error("no loudness summary from ffmpeg:\n" + text);
    const auto number = [](const std::string& s) {
        return s == "-inf" ? -std::numeric_limits<double>::infinity() : std::stod(s);
    };
    return {number(i[1]), number(peak[1])};
}

AudioSettings settingsOf(AudioKind kind, std::optional<double> target, double ceiling = -1.0,
                         AudioQuality quality = AudioQuality::standard)
{
    AudioSettings settings;
    settings.kind = kind;
    settings.quality = quality;
    if (target)
        settings.loudness = LoudnessTarget{*target, ceiling};
    return settings;
}

struct LoudnessCase {
    const char* title;
    fixture::AudioTrackSpec track;
    AudioSettings settings;
    // Whether the limiter must act: the gain lifts the clicks far past the ceiling.
    bool limited;
    // LU the output may lie from the target.
    double tolerance = 0.5;
};

void PrintTo(const LoudnessCase& c, std::ostream* os) { *os << c.title; }

class Loudness : public testing::TestWithParam<LoudnessCase> {};

fixture::AudioTrackSpec tone(int channels, double amplitude, Content content = Content::tone, Codec codec = Codec::aac)
{
    fixture::AudioTrackSpec track;
    track.codec = codec;
    track.channels = channels;
    track.amplitude = amplitude;
    track.content = content;
    if (channels == 6) {
        // The LFE keeps a low tone, which the meter leaves out.
        track.layout = "5.1";
        track.frequencies = {300, 500, 700, 60, 1100, 1300};
    }
    return track;
}

// Clicks every half second: the limiter takes enough away around them to
// lower the loudness unless the gain makes up for it.
fixture::AudioTrackSpec denseClicks(Codec codec = Codec::aac, double seconds = 0.5, double amplitude = 0.05)
{
    fixture::AudioTrackSpec track = tone(2, amplitude, Content::clicks, codec);
    track.clickSeconds = seconds;
    return track;
}

// Noise at about -13 LUFS with peaks 8 dB above that: any target near it
// makes the limiter hold peaks all through the track.
fixture::AudioTrackSpec noise() { return tone(2, 0.3, Content::noise, Codec::pcm_s24le); }

} // namespace

TEST_P(Loudness, ReachesTheTargetBelowTheCeilingAsAnIndependentMeterMeasures)
{
    const LoudnessCase& c = GetParam();
    TempFolder folder;
    const auto source = folder / "clip.mov";
    fixture::writeMovie(source, MovieSpec{.seconds = 6.0, .audio = {c.track}});
    const AudioJob job = ExtractEngine::inspect(source);
    ASSERT_FALSE(job.issue) << *job.issue;

    ConversionTrace trace;
    const auto installed =
        convert(job, c.settings, folder / ("out." + c.settings.kind.ext()), {}, {}, &trace);
    ASSERT_TRUE(trace.loudness);
    const LoudnessReport& report = *trace.loudness;
    const Reading out = meter(installed);
    EXPECT_NEAR(out.integrated, c.settings.loudness->integrated, c.tolerance);
    EXPECT_LE(out.truePeak, c.settings.loudness->truePeak);
    EXPECT_EQ(report.limited, c.limited);

    const Reading in = meter(source);
    ASSERT_TRUE(report.source.integrated);
    EXPECT_NEAR(*report.source.integrated, in.integrated, 0.3);
    EXPECT_NEAR(report.source.truePeak, in.truePeak, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Loudness,
    testing::Values(
        LoudnessCase{"QuietToPodcastWav", tone(2, 0.02), settingsOf(AudioKind::wav, -16), false},
        LoudnessCase{"QuietToBroadcastAiff", tone(2, 0.02), settingsOf(AudioKind::aiff, -23), false},
        LoudnessCase{"QuietToStreamingM4a", tone(2, 0.02), settingsOf(AudioKind::m4a, -14), false},
        LoudnessCase{"LoudToBroadcastWav", tone(2, 0.9), settingsOf(AudioKind::wav, -23), false},
        LoudnessCase{"LoudToBroadcastM4a", tone(2, 0.9), settingsOf(AudioKind::m4a, -23), false},
        // Peaks just under what the codec's headroom leaves, from the very first
        // sample, where an encoder started cold errs the most.
        LoudnessCase{"LoudFromTheFirstSampleM4a", tone(2, 0.9, Content::tone, Codec::pcm_s24le),
                     settingsOf(AudioKind::m4a, -5), false},
        LoudnessCase{"LoudFromTheFirstSampleMp3", tone(2, 0.9, Content::tone, Codec::pcm_s24le),
                     settingsOf(AudioKind::mp3, -4), false},
        LoudnessCase{"LoudFromTheFirstSampleOpus", tone(2, 0.9, Content::tone, Codec::pcm_s24le),
                     settingsOf(AudioKind::opus, -6), false},
        // Just below a low ceiling: the gain alone keeps it there.
        LoudnessCase{"LoudBelowALowCeilingWav", tone(2, 0.9), settingsOf(AudioKind::wav, -10, -6), false},
        LoudnessCase{"LoudPastALowCeilingWav", tone(2, 0.9), settingsOf(AudioKind::wav, -8, -6), true},
        LoudnessCase{"ClicksForceTheLimiterWav", tone(2, 0.05, Content::clicks), settingsOf(AudioKind::wav, -16),
                     true},
        LoudnessCase{"ClicksForceTheLimiterM4a", tone(2, 0.05, Content::clicks), settingsOf(AudioKind::m4a, -16),
                     true},
        LoudnessCase{"DenseClicksWav", denseClicks(), settingsOf(AudioKind::wav, -16), true},
        LoudnessCase{"DenseClicksToALowCeilingFlac", denseClicks(Codec::pcm_s16le), settingsOf(AudioKind::flac, -14, -3),
                     true},
        // Clicks twenty times a second over a quiet tone: each dB of gain
        // brings the limited output anything from nothing to a dB, so only a
        // gain the meter has confirmed may stand.
        LoudnessCase{"ClicksEvery50msOverAQuietToneWav", denseClicks(Codec::pcm_s24le, 0.05, 0.01),
                     settingsOf(AudioKind::wav, -14), true},
        LoudnessCase{"ClicksFromPcmTrackWav", tone(2, 0.05, Content::clicks, Codec::pcm_s24le),
                     settingsOf(AudioKind::wav, -14), true},
        // Noise the limiter holds at the ceiling throughout, into each codec at
        // its lowest bit rates, where the encoder adds the most to the peaks.
        LoudnessCase{"LimitedNoiseSpeechM4a", noise(), settingsOf(AudioKind::m4a, -12, -1, AudioQuality::speech), true},
        LoudnessCase{"LimitedNoiseSpeechMp3", noise(), settingsOf(AudioKind::mp3, -12, -1, AudioQuality::speech), true},
        // libopus at 32 kbps codes noise about 2 LU quieter than it is given;
        // the row is here for the peaks.
        LoudnessCase{"LimitedNoiseSpeechOpus", noise(), settingsOf(AudioKind::opus, -12, -1, AudioQuality::speech), true,
                     2.5},
        LoudnessCase{"LimitedNoiseSmallM4a", noise(), settingsOf(AudioKind::m4a, -10, -2, AudioQuality::small), true},
        LoudnessCase{"LimitedNoiseSmallMp3", noise(), settingsOf(AudioKind::mp3, -9, -1, AudioQuality::small), true},
        LoudnessCase{"LimitedNoiseSmallOpus", noise(), settingsOf(AudioKind::opus, -9, -1, AudioQuality::small), true},
        LoudnessCase{"MonoToPodcastM4a", tone(1, 0.1), settingsOf(AudioKind::m4a, -16), false},
        LoudnessCase{"MonoToPodcastWav", tone(1, 0.1), settingsOf(AudioKind::wav, -16), false},
        LoudnessCase{"SurroundWithLfeToWav", tone(6, 0.05), settingsOf(AudioKind::wav, -23), false},
        LoudnessCase{"SurroundFoldedToM4a", tone(6, 0.05), settingsOf(AudioKind::m4a, -16), false}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(Loudness, OffAndSilenceLeaveTheAudioAsItIs)
{
    TempFolder folder;
    const auto source = folder / "clip.mov";
    const auto silent = folder / "silent.mov";
    fixture::writeMovie(source, MovieSpec{.seconds = 2.0, .audio = {tone(2, 0.3, Content::clicks, Codec::pcm_s16le)}});
    fixture::writeMovie(silent, MovieSpec{.seconds = 2.0, .audio = {tone(2, 0.0)}});

    // Off: a 16-bit PCM track into a 16-bit WAV at its own rate comes out sample for sample.
    AudioSettings off = settingsOf(AudioKind::wav, std::nullopt);
    off.rate = 48000;
    ConversionTrace offTrace;
    const auto plain = convert(ExtractEngine::inspect(source), off, folder / "plain.wav", {}, {}, &offTrace);
    EXPECT_FALSE(offTrace.loudness);
    EXPECT_EQ(fixture::decodeAudioFile(plain).samples, fixture::decodeAudioFile(source).samples);

    // Silence: nothing to measure, so written as without a target.
    for (AudioKind kind : {AudioKind::wav, AudioKind::aiff}) {
        const AudioJob job = ExtractEngine::inspect(silent);
        ConversionTrace on;
        const auto without = convert(job, settingsOf(kind, std::nullopt), folder / ("off." + kind.ext()), {});
        const auto with = convert(job, settingsOf(kind, -16), folder / ("on." + kind.ext()), {}, {}, &on);
        ASSERT_TRUE(on.loudness);
        EXPECT_FALSE(on.loudness->measurable());
        EXPECT_FALSE(on.loudness->source.integrated);
        EXPECT_EQ(on.loudness->gainDb, 0.0);
        EXPECT_FALSE(on.loudness->limited);
        EXPECT_EQ(mp4::readBytes(with), mp4::readBytes(without));
    }
}

TEST(Loudness, ProgressCoversBothPassesAsOneRisingFigure)
{
    // Dense clicks add the passes that measure the limited output.
    for (const fixture::AudioTrackSpec& track : {tone(2, 0.1), denseClicks()}) {
        TempFolder folder;
        const auto source = folder / "clip.mov";
        fixture::writeMovie(source, MovieSpec{.seconds = 4.0, .audio = {track}});
        std::vector<double> reports;
        convert(ExtractEngine::inspect(source), settingsOf(AudioKind::wav, -16), folder / "out.wav",
                [&](double f) { reports.push_back(f); });
        ASSERT_GE(reports.size(), 10u);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_LT(reports.front(), 0.1);
        EXPECT_EQ(reports.back(), 1.0);
        // The measuring pass has its part, and the conversion goes on from where it ended.
        const auto measured = std::count_if(reports.begin(), reports.end(), [](double f) { return f <= 0.4; });
        EXPECT_GE(measured, 5);
        EXPECT_GE(std::count_if(reports.begin(), reports.end(), [](double f) { return f > 0.4 && f < 1.0; }), 5);
    }
}

TEST(Loudness, EveryCoreAndOneThreadGiveTheSameGainAndBytes)
{
    TempFolder folder;
    const auto source = folder / "clip.mov";
    // Several of the meter's 10-s segments, with content that changes across
    // them and a loud moment across the first seam, whose blocks, lost or
    // counted twice there, would move the figure by far more than 0.3 LU.
    fixture::AudioTrackSpec track = tone(2, 0.05, Content::varied);
    track.louder = {9.9, 10.2};
    fixture::writeMovie(source, MovieSpec{.seconds = 34.0, .audio = {track}});
    const AudioJob job = ExtractEngine::inspect(source);
    const Reading in = meter(source);
    for (AudioKind kind : {AudioKind::wav, AudioKind::flac, AudioKind::m4a}) {
        ConversionTrace one, many;
        const auto a = convert(job, settingsOf(kind, -16), folder / ("one." + kind.ext()), {}, {}, &one, {}, 1);
        const auto b = convert(job, settingsOf(kind, -16), folder / ("many." + kind.ext()), {}, {}, &many, {}, 6);
        ASSERT_TRUE(one.loudness && many.loudness);
        EXPECT_NEAR(one.loudness->gainDb, many.loudness->gainDb, 0.01);
        EXPECT_EQ(one.loudness->limited, many.loudness->limited);
        EXPECT_NEAR(one.loudness->source.range, many.loudness->source.range, 0.01);
        ASSERT_TRUE(one.loudness->source.integrated);
        EXPECT_NEAR(*one.loudness->source.integrated, in.integrated, 0.3);
        if (kind != AudioKind::m4a) {
            EXPECT_EQ(mp4::readBytes(a), mp4::readBytes(b));
        }
        EXPECT_NEAR(meter(a).integrated, -16.0, 0.5);
    }
}

namespace {

// What a track holds around the seams between segments.
enum class Around {
    steady,   // a tone the gain never lifts past the ceiling: the limiter stays out
    clicks,   // full-scale clicks every 2 s (resampled from 44.1 kHz): the limiter acts now and then
    // Clicks just before, on and just after every seam, and a quarter second
    // before it, from which the limiter is still recovering at the seam.
    atSeams,
};

using SeamCase = std::tuple<Around, AudioKind, int>;

std::string seamCaseName(const testing::TestParamInfo<SeamCase>& info)
{
    static const char* const around[] = {"Steady", "Clicks", "ClicksAtSeams"};
    const auto& [audio, kind, threads] = info.param;
    return std::string(around[static_cast<int>(audio)]) + "To" + kind.ext() + "On" + std::to_string(threads);
}

// A 48 kHz 16-bit PCM track: a quiet tone and a click of 0.9 on each given frame.
void writeClickedMovie(const std::filesystem::path& file, double seconds, const std::vector<std::int64_t>& clicks)
{
    std::string expression = "0.05*sin(2*PI*440*t)";
    for (std::int64_t at : clicks)
        expression += "+0.9*eq(n\\," + std::to_string(at) + ")";
    const std::string length = std::to_string(seconds);
    ASSERT_TRUE(fixture::runFfmpeg({"-f", "lavfi", "-i",
                                    "aevalsrc=exprs=" + expression + "|" + expression + ":s=48000:d=" + length, "-f",
                                    "lavfi", "-i", "testsrc=s=64x64:r=10:d=" + length, "-map", "1:v", "-map", "0:a",
                                    "-c:v", "mpeg4", "-c:a", "pcm_s16le", file.string()}));
}

class LoudnessOnEveryCore : public testing::TestWithParam<SeamCase> {
protected:
    TempFolder folder;
};

} // namespace

// The measuring and the conversion both in segments on several threads: the
// same gain as one thread's, and for PCM the same bytes without making any
// part again (each segment's limiter settled in its pre-roll), for the lossy
// formats the same length and loudness.
TEST_P(LoudnessOnEveryCore, GivesWhatOneThreadGives)
{
    const auto& [around, kind, threads] = GetParam();
    // Lossy segments are long and start far ahead, so they need a longer track to be split.
    const bool lossy = kind != AudioKind::wav && kind != AudioKind::aiff;
    const double seconds = lossy ? 75.0 : 30.0;
    AudioSettings settings = settingsOf(kind, -16);
    settings.rate = 48000;
    const auto source = folder / "clip.mov";
    auto convertOn = [&](const std::filesystem::path& movie, int count, ConversionTrace& trace) {
        return convert(ExtractEngine::inspect(movie), settings,
                       folder / (std::to_string(count) + "." + kind.ext()), {}, {}, &trace, {}, count);
    };

    std::vector<std::int64_t> seams;
    if (around == Around::steady) {
        fixture::writeMovie(source, MovieSpec{.seconds = seconds,
                                              .audio = {{.amplitude = 0.05, .noiseSubstitution = false}}});
    } else if (around == Around::clicks) {
        fixture::AudioTrackSpec track = tone(2, 0.05, Content::clicks, Codec::pcm_s16le);
        track.sampleRate = 44100;
        fixture::writeMovie(source, MovieSpec{.seconds = seconds, .audio = {track}});
    } else {
        // Where the seams fall for a track like it, which limits too.
        const auto probe = folder / "probe.mov";
        writeClickedMovie(probe, seconds, {48000, 96000});
        ConversionTrace probed;
        convertOn(probe, threads, probed);
        seams = probed.boundaries;
        ASSERT_FALSE(seams.empty());
        std::vector<std::int64_t> clicks;
        for (std::int64_t seam : seams)
            for (std::int64_t offset : {-12000, -1, 0, 100})
                clicks.push_back(seam + offset);
        writeClickedMovie(source, seconds, clicks);
    }

    ConversionTrace one, many;
    const auto a = convertOn(source, 1, one);
    const auto b = convertOn(source, threads, many);
    ASSERT_TRUE(one.loudness && many.loudness);
    ASSERT_GE(many.segments, 2);
    if (around == Around::atSeams)
        EXPECT_EQ(many.boundaries, seams);
    EXPECT_NEAR(many.loudness->gainDb, one.loudness->gainDb, 0.01);
    EXPECT_EQ(one.loudness->limited, around != Around::steady);
    EXPECT_EQ(many.loudness->limited, one.loudness->limited);
    if (lossy) {
        EXPECT_EQ(fixture::decodeAudioFile(b).frames(), fixture::decodeAudioFile(a).frames());
        const Reading out = meter(b);
        EXPECT_NEAR(out.integrated, -16.0, 0.5);
        EXPECT_LE(out.truePeak, -1.0);
    } else {
        EXPECT_EQ(many.redoneFrom, -1);
        EXPECT_TRUE(mp4::readBytes(b) == mp4::readBytes(a)) << "the segmented file differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Seams, LoudnessOnEveryCore,
                         testing::Combine(testing::Values(Around::steady, Around::clicks, Around::atSeams),
                                          testing::Values(AudioKind::wav, AudioKind::aiff, AudioKind::m4a,
                                                          AudioKind::mp3, AudioKind::opus),
                                          testing::Values(3, 8)),
                         seamCaseName);
