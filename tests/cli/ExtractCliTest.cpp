#include "CliRun.h"

#include "../engine/TempFolder.h"
#include "AudioAnalysis.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <thread>

using fixture::Codec;

namespace {

std::vector<std::string> names(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ExtractCli, JsonResultsAndExitCodes)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "out");
    fixture::writeMovie(folder / "clip.mov", {true, 1.0, {{Codec::aac, 2, 48000}}});
    fixture::writeMovie(folder / "silent.mp4", {true, 0.5, {}});

    CliRun run = runCli({"--json", "-f", "wav", "-q", "high", "-o", (folder / "out").string(),
                         (folder / "clip.mov").string(), (folder / "silent.mp4").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "");
    auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(run.out.rfind("{\"results\":[{\"source\":\"clip.mov\",\"path\":", 0), 0u) << run.out;
    ASSERT_EQ(doc["results"].size(), 2u);
    EXPECT_EQ(doc["results"][0]["path"], (folder / "clip.mov").string());
    EXPECT_EQ(doc["results"][0]["output"], (folder / "out" / "clip.wav").string());
    EXPECT_TRUE(doc["results"][0]["issue"].is_null());
    EXPECT_EQ(doc["results"][1]["source"], "silent.mp4");
    EXPECT_TRUE(doc["results"][1]["output"].is_null());
    EXPECT_EQ(doc["results"][1]["issue"], "This video has no audio");
    EXPECT_TRUE(doc["results"][0]["reason"].is_null());
    EXPECT_EQ(doc["results"][1]["reason"], "no-audio");
    EXPECT_EQ(doc["saved"], 1);
    EXPECT_EQ(doc["failed"], 1);
    // --quality high is 48000 Hz and 24 bits for WAV.
    auto decoded = fixture::decodeAudioFile(folder / "out" / "clip.wav");
    EXPECT_EQ(decoded.codec, "pcm_s24le");
    EXPECT_EQ(decoded.sampleRate, 48000);

    run = runCli({"-f", "aiff", "-r", "22050", (folder / "clip.mov").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, (folder / "clip.aiff").string() + "\n");
    EXPECT_EQ(fixture::decodeAudioFile(folder / "clip.aiff").sampleRate, 22050);
}

TEST(ExtractCli, VerboseAddsTheLibrarysWordsOnStandardErrorOnly)
{
    TempFolder folder;
    const std::filesystem::path damaged = folder / "damaged.mov";
    std::ofstream(damaged) << "not a movie at all";
    for (bool verbose : {false, true}) {
        std::vector<std::string> args{"--json", damaged.string()};
        if (verbose)
            args.insert(args.begin(), "--verbose");
        CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 1);
        auto doc = nlohmann::json::parse(run.out);
        EXPECT_EQ(doc["results"][0]["issue"], "The file is damaged or isn’t a movie that can be read.");
        EXPECT_EQ(doc["results"][0]["reason"], "damaged");
        // FFmpeg's own words are a diagnostic, never the message.
        if (verbose)
            EXPECT_EQ(run.err.rfind("tovoextract-cli: " + damaged.string() + ": ", 0), 0u) << run.err;
        else
            EXPECT_EQ(run.err, "");
    }
}

TEST(ExtractCli, TrackBeyondAFilesTracksFailsOnlyThatFile)
{
    TempFolder folder;
    fixture::writeMovie(folder / "two.mov", {true, 0.5, {{Codec::aac, 1, 44100}, {Codec::aac, 1, 44100}}});
    fixture::writeMovie(folder / "one.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    CliRun run = runCli({"--json", "-t", "2", (folder / "two.mov").string(), (folder / "one.mov").string()});
    EXPECT_EQ(run.exitCode, 1);
    auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["results"][0]["output"], (folder / "two.m4a").string());
    EXPECT_EQ(doc["results"][1]["issue"], "This video has 1 audio track, so there is no track 2.");
    EXPECT_EQ(doc["results"][1]["reason"], "no-such-track");
    // The second track's tone came out, not the first's.
    auto decoded = fixture::decodeAudioFile(folder / "two.m4a");
    EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), fixture::toneFrequency(1, 0), 5);
}

TEST(ExtractCli, UsageErrorsAreOneLineWithExitCodeTwo)
{
    TempFolder folder;
    fixture::writeMovie(folder / "clip.mov", {true, 0.5, {{}}});
    std::string clip = (folder / "clip.mov").string();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-f", "flac", clip}, {"-q", "ultra", clip}, {"-r", "7999", clip}, {"-r", "192001", clip},
             {"-r", "fast", clip}, {"-b", "20", clip}, {"-j", "0", clip}, {"-t", "0", clip},
             {"-o", (folder / "missing").string(), clip}, {"-o", clip, clip}, {}}) {
        CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "no files" : args[0] + " " + args[1]);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"clip.mov"});
}

struct StopCase {
    const char* name;
    int signal;
    const char* format;
    int exitCode;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedMidExtraction : public testing::TestWithParam<StopCase> {};

// Ctrl-C is handled; SIGKILL (or a crash, or a power cut) is not, and must leave
// nothing either: the output has no name until it is complete.
TEST_P(StoppedMidExtraction, LeavesNothingInTheDestinationNorInTheTemporaryFolder)
{
    const StopCase& c = GetParam();
    TempFolder folder;
    TempFolder staging;
    const std::filesystem::path out = folder / "out";
    std::filesystem::create_directory(out);
    fixture::writeMovie(folder / "long.mov", {true, 90.0, {{Codec::pcm_s16le, 6, 48000}}});
    CliProcess process({"-f", c.format, "-r", "44100", "-b", "24", "-o", out.string(), (folder / "long.mov").string()},
                       {"TMPDIR=" + staging.path().string()});
    // Wait until the conversion is writing its output, then stop it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!process.holdsFileIn(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(process.holdsFileIn(out)) << "the conversion never started";
    process.signal(c.signal);
    CliRun run = process.finish(std::chrono::seconds(20));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(names(out), std::vector<std::string>{});
    EXPECT_EQ(names(staging.path()), std::vector<std::string>{});
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"long.mov", "out"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedMidExtraction,
                         testing::Values(StopCase{"InterruptedWav", SIGINT, "wav", 130},
                                         StopCase{"KilledWav", SIGKILL, "wav", 128 + SIGKILL},
                                         StopCase{"KilledM4a", SIGKILL, "m4a", 128 + SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

std::filesystem::file_time_type modified(const std::filesystem::path& file)
{
    return std::filesystem::last_write_time(file);
}

// The first input is by far the longest, so it finishes last; names still go
// by input order, and an input bound for another name doesn't wait for it.
TEST(ExtractCli, ParallelJobsWithCollidingNamesKeepEveryOutputInInputOrder)
{
    TempFolder folder;
    const auto out = folder / "out";
    std::filesystem::create_directory(out);
    std::vector<std::string> args{"--json", "-j", "4", "-o", out.string()};
    for (int i = 0; i < 6; ++i) {
        auto dir = folder / ("d" + std::to_string(i));
        std::filesystem::create_directory(dir);
        const double seconds = i == 0 ? 30.0 : 0.5;
        fixture::writeMovie(dir / "clip.mov", {true, seconds, {{Codec::aac, 1, 44100, "", {300.0 + 100 * i}}}});
        args.push_back((dir / "clip.mov").string());
    }
    fixture::writeMovie(folder / "other.mov", {true, 0.5, {{Codec::aac, 1, 44100, "", {1000.0}}}});
    args.push_back((folder / "other.mov").string());

    CliRun run = runCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["results"].size(), 7u);
    EXPECT_EQ(names(out), (std::vector<std::string>{"clip 2.m4a", "clip 3.m4a", "clip 4.m4a", "clip 5.m4a",
                                                     "clip 6.m4a", "clip.m4a", "other.m4a"}));
    // Results stay in input order, each pointing at the output made from its own video.
    for (int i = 0; i < 6; ++i) {
        const auto& result = doc["results"][static_cast<std::size_t>(i)];
        EXPECT_EQ(result["path"], (folder / ("d" + std::to_string(i)) / "clip.mov").string());
        const std::string expected = i == 0 ? "clip.m4a" : "clip " + std::to_string(i + 1) + ".m4a";
        EXPECT_EQ(result["output"], (out / expected).string());
        auto decoded = fixture::decodeAudioFile(result["output"].get<std::string>());
        EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), 300.0 + 100 * i, 5);
    }
    EXPECT_LT(modified(out / "clip 2.m4a"), modified(out / "clip.m4a")) << "the first input didn’t finish last";
    EXPECT_LT(modified(out / "other.m4a"), modified(out / "clip.m4a")) << "another name waited for the first input";
}
