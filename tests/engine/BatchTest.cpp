#include "ExtractEngine.h"
#include "NamingOrder.h"
#include "TempFolder.h"
#include "platform/files/FileAccess.h"

#include "AudioAnalysis.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>

using fixture::Codec;

namespace {

struct Report {
    std::optional<double> fraction;
    std::string text;
};

struct Recorder {
    std::mutex mutex;
    std::vector<Report> reports;
    ExtractEngine::BatchProgress callback()
    {
        return [this](std::optional<double> fraction, const std::string& text) {
            std::lock_guard lock(mutex);
            reports.push_back({fraction, text});
        };
    }
};

AudioSettings wav()
{
    AudioSettings settings;
    settings.kind = AudioKind::wav;
    return settings;
}

} // namespace

TEST(Batch, SkipsJobsWithIssuesAndReportsEachFile)
{
    TempFolder folder;
    for (auto name : {"a.mov", "c.mp4"})
        fixture::writeMovie(folder / name, {true, 1.0, {{Codec::aac, 2, 48000}}});
    std::vector<AudioJob> jobs{ExtractEngine::inspect(folder / "a.mov"), AudioJob(folder / "b.mkv"),
                               ExtractEngine::inspect(folder / "c.mp4")};
    jobs[1].issue = "Unsupported file. Choose MP4, MOV, or M4V.";

    Recorder recorder;
    auto results = ExtractEngine::batch(jobs, wav(), std::nullopt, recorder.callback());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].source(), "a.mov");
    EXPECT_EQ(results[0].output, folder / "a.wav");
    EXPECT_FALSE(results[0].issue);
    EXPECT_EQ(results[1].source(), "b.mkv");
    EXPECT_FALSE(results[1].output);
    EXPECT_EQ(results[1].issue, "Unsupported file. Choose MP4, MOV, or M4V.");
    EXPECT_EQ(results[2].output, folder / "c.wav");

    ASSERT_FALSE(recorder.reports.empty());
    bool sawFirst = false, sawThird = false;
    for (const auto& report : recorder.reports) {
        ASSERT_TRUE(report.fraction);
        if (report.text.starts_with("File 1 of 3 · a.mov · ")) {
            sawFirst = true;
            EXPECT_LE(*report.fraction, 1.0 / 3 + 1e-9);
        } else if (report.text.starts_with("File 3 of 3 · c.mp4 · ")) {
            sawThird = true;
            EXPECT_GE(*report.fraction, 2.0 / 3 - 1e-9);
        } else {
            ADD_FAILURE() << "unexpected progress text " << report.text;
        }
    }
    EXPECT_TRUE(sawFirst && sawThird);
    EXPECT_EQ(recorder.reports.back().text, "File 3 of 3 · c.mp4 · 100%");
    EXPECT_DOUBLE_EQ(*recorder.reports.back().fraction, 1.0);
}

TEST(Batch, BesideEachVideoOrAllInOneFolderNumberedOnCollision)
{
    TempFolder root;
    std::filesystem::create_directories(root / "one");
    std::filesystem::create_directories(root / "two");
    std::filesystem::create_directories(root / "out");
    for (auto dir : {"one", "two"})
        fixture::writeMovie(root / dir / "clip.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    std::vector<AudioJob> jobs{ExtractEngine::inspect(root / "one" / "clip.mov"),
                               ExtractEngine::inspect(root / "two" / "clip.mov")};

    auto beside = ExtractEngine::batch(jobs, AudioSettings(), std::nullopt, {});
    ASSERT_EQ(beside.size(), 2u);
    EXPECT_EQ(beside[0].output, root / "one" / "clip.m4a");
    EXPECT_EQ(beside[1].output, root / "two" / "clip.m4a");

    auto together = ExtractEngine::batch(jobs, AudioSettings(), root / "out", {});
    ASSERT_EQ(together.size(), 2u);
    EXPECT_EQ(together[0].output, root / "out" / "clip.m4a");
    EXPECT_EQ(together[1].output, root / "out" / "clip 2.m4a");
    for (const auto& result : together)
        EXPECT_EQ(fixture::decodeAudioFile(*result.output).codec, "aac");
}

// Skipping and replacing go by the record each audio file keeps of its video:
// a file without one is never taken for a video's own, and the caller hears
// of every result, skipped ones too, as it comes.
TEST(Batch, SkipsOrReplacesByRecordAndTellsEachResultAsItComes)
{
    TempFolder root;
    for (auto dir : {"one", "two", "out"})
        std::filesystem::create_directories(root / dir);
    fixture::writeMovie(root / "one" / "clip.mov", {true, 0.5, {{Codec::aac, 1, 44100, "", {400.0}}}});
    fixture::writeMovie(root / "two" / "clip.mov", {true, 0.5, {{Codec::aac, 1, 44100, "", {700.0}}}});
    const std::vector<AudioJob> jobs{ExtractEngine::inspect(root / "one" / "clip.mov"),
                                     ExtractEngine::inspect(root / "two" / "clip.mov")};
    const auto out = root / "out";
    for (NamingPolicy policy : {NamingPolicy::skipExisting, NamingPolicy::overwrite}) {
        SCOPED_TRACE(static_cast<int>(policy));
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        std::ofstream(out / "clip.wav") << "old audio";
        std::vector<std::pair<std::size_t, std::string>> told;
        BatchOptions options;
        options.naming = policy;
        options.finished = [&](std::size_t job, const AudioResult& result) {
            told.emplace_back(job, result.output ? result.output->filename().string() : result.issue.value_or(""));
        };
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            told.clear();
            const auto results = ExtractEngine::batch(jobs, wav(), out, {}, {}, options);
            ASSERT_EQ(results.size(), 2u);
            const bool skipped = run == 1 && policy == NamingPolicy::skipExisting;
            for (std::size_t i = 0; i < 2; ++i) {
                const auto own = out / (i == 0 ? "clip 2.wav" : "clip 3.wav");
                EXPECT_EQ(skipped ? results[i].existing : results[i].output, own);
                EXPECT_EQ(results[i].reason, skipped ? std::optional(media::FailureReason::outputExists) : std::nullopt);
                EXPECT_NEAR(results[i].seconds.value_or(0), 0.5, 0.01);
                // Replacing nothing of its own, overwrite says why it took another name.
                EXPECT_EQ(results[i].notice.has_value(), run == 0 && policy == NamingPolicy::overwrite);
                auto decoded = fixture::decodeAudioFile(own);
                EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), i == 0 ? 400.0 : 700.0, 5);
            }
            const std::string skip = "Skipped: its audio file already exists.";
            EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::string>>{{0, skipped ? skip : "clip 2.wav"},
                                                                              {1, skipped ? skip : "clip 3.wav"}}));
            std::ifstream in(out / "clip.wav");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old audio");
        }
    }
}

TEST(Batch, AFailedJobDoesNotStopTheNext)
{
    TempFolder folder;
    fixture::writeMovie(folder / "a.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    AudioJob broken = ExtractEngine::inspect(folder / "a.mov");
    broken.track = 3;
    std::vector<AudioJob> jobs{broken, ExtractEngine::inspect(folder / "a.mov")};
    auto results = ExtractEngine::batch(jobs, wav(), std::nullopt, {});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].issue, "This video has 1 audio track, so there is no track 4.");
    EXPECT_EQ(results[0].reason, media::FailureReason::noSuchTrack);
    EXPECT_EQ(results[1].output, folder / "a.wav");
}

// A video read at the start and gone by its turn went away with its disk: a
// failure of the machine's, worth retrying, unlike one missing from the start.
TEST(Batch, AVideoGoneSinceItWasReadFailsAsWorthRetrying)
{
    TempFolder folder;
    fixture::writeMovie(folder / "a.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    const AudioJob job = ExtractEngine::inspect(folder / "a.mov");
    std::filesystem::remove(folder / "a.mov");
    const AudioJob missing = ExtractEngine::inspect(folder / "a.mov");
    const auto results = ExtractEngine::batch({job, missing}, wav(), std::nullopt, {});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].reason, media::FailureReason::sourceVanished);
    EXPECT_TRUE(media::reasonRetryable(*results[0].reason));
    EXPECT_EQ(results[1].reason, media::FailureReason::fileMissing);
    EXPECT_FALSE(media::reasonRetryable(*results[1].reason));
    EXPECT_TRUE(std::filesystem::is_empty(folder / ""));
}

TEST(Batch, CancellingDuringTheSecondJobKeepsOnlyTheFirstResult)
{
    TempFolder folder;
    for (auto name : {"a.mov", "b.mov", "c.mov"})
        fixture::writeMovie(folder / name, {true, 2.0, {{Codec::aac, 2, 48000}}});
    std::vector<AudioJob> jobs;
    for (auto name : {"a.mov", "b.mov", "c.mov"})
        jobs.push_back(ExtractEngine::inspect(folder / name));
    std::stop_source stop;
    auto results = ExtractEngine::batch(
        jobs, wav(), std::nullopt,
        [&](std::optional<double>, const std::string& text) {
            if (text.starts_with("File 2 of 3"))
                stop.request_stop();
        },
        stop.get_token());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].output, folder / "a.wav");
    EXPECT_FALSE(std::filesystem::exists(folder / "b.wav"));
    EXPECT_FALSE(std::filesystem::exists(folder / "c.wav"));
}

TEST(Batch, EmptyListReturnsAtOnceWithoutProgress)
{
    bool called = false;
    auto results = ExtractEngine::batch({}, AudioSettings(), std::nullopt,
                                        [&](std::optional<double>, const std::string&) { called = true; });
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(called);
}

TEST(Batch, TakesAccessToTheFolderAndInsideItToTheVideo)
{
    struct Access : files::FileAccessProvider {
        std::vector<std::string> events;
        bool startAccessing(const std::filesystem::path& p) override
        {
            events.push_back("start " + p.filename().string());
            return true;
        }
        void stopAccessing(const std::filesystem::path& p) override { events.push_back("stop " + p.filename().string()); }
    } access;
    TempFolder folder;
    std::filesystem::create_directory(folder / "out");
    fixture::writeMovie(folder / "a.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    AudioJob job = ExtractEngine::inspect(folder / "a.mov");
    files::setFileAccessProvider(&access);
    auto results = ExtractEngine::batch({job}, wav(), folder / "out", {});
    files::setFileAccessProvider(nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(access.events, (std::vector<std::string>{"start out", "start a.mov", "stop a.mov", "stop out"}));
}

// Batches side by side in one naming order: a later input waits for an earlier
// one bound for the same name, and goes ahead once that one is done, however
// it ended. The later input's batch runs first here and waits.
TEST(Batch, AnEarlierInputThatTakesNoNameStillLetsTheNextOneHaveIt)
{
    TempFolder root;
    for (auto dir : {"a", "b", "out"})
        std::filesystem::create_directories(root / dir);
    for (auto dir : {"a", "b"})
        fixture::writeMovie(root / dir / "clip.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    const std::vector<std::filesystem::path> inputs{root / "a" / "clip.mov", root / "b" / "clip.mov"};

    enum class Ending { skipped, failed, stoppedBeforeItStarted };
    for (Ending ending : {Ending::skipped, Ending::failed, Ending::stoppedBeforeItStarted}) {
        SCOPED_TRACE(static_cast<int>(ending));
        NamingOrder order(inputs, AudioKind::wav, root / "out");
        std::stop_source laterStop;
        auto later = std::async(std::launch::async, [&] {
            return ExtractEngine::batch({ExtractEngine::inspect(inputs[1])}, wav(), root / "out", {},
                                        laterStop.get_token(), {&order, 1});
        });
        // Converting, then waiting for its name: it can't be done before the earlier one is.
        if (later.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready)
            ADD_FAILURE() << "the later input didn’t wait for the earlier one";

        AudioJob earlier = ExtractEngine::inspect(inputs[0]);
        std::stop_source earlierStop;
        if (ending == Ending::skipped)
            earlier.issue = "Unsupported file. Choose MP4, MOV, or M4V.";
        if (ending == Ending::failed)
            earlier.track = 3;
        if (ending == Ending::stoppedBeforeItStarted)
            earlierStop.request_stop();
        auto first = ExtractEngine::batch({earlier}, wav(), root / "out", {}, earlierStop.get_token(), {&order, 0});

        if (later.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            laterStop.request_stop();
            ADD_FAILURE() << "the later input is still waiting";
        }
        const auto second = later.get();
        EXPECT_EQ(first.size(), ending == Ending::stoppedBeforeItStarted ? 0u : 1u);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].output, root / "out" / "clip.wav") << second[0].issue.value_or("");
        std::filesystem::remove(root / "out" / "clip.wav");
    }
}
