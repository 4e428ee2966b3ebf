/*
 * Checks what inspecting a movie reports before anything is converted: its tracks and duration, or
 * one plain sentence saying why it can't be used. The inspection tests write files into a
 * temporary folder, pass their paths to ExtractEngine::inspect and compare the returned job. The
 * remaining tests call the label, language and file access helpers directly. The file access
 * provider is a shared pointer to an object on a test's stack, so a test that installs one must
 * set it back to null before it returns.
 */
#include "ExtractEngine.h"
#include "FileAccess.h"
#include "TempFolder.h"
#include "ToolError.h"
#include "TrackLabel.h"
#include "platform/media/detail/LanguageTag.h"

#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using fixture::Codec;
using fixture::MovieSpec;

namespace {

std::vector<std::string> labels(const AudioJob& job)
{
    std::vector<std::string> out;
    for (const auto& track : job.tracks)
        out.push_back(track.label());
    return out;
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before anything inspects it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The name is also the file name, so its extension and letter case are part of what is tested.
// Empty labels mean the job must offer no tracks, even when the spec has audio.
struct MovieCase {
    const char* name;
    MovieSpec spec;
    std::vector<std::string> labels;
    std::vector<std::int64_t> channels;
    std::optional<std::string> issue;
    // Each track's language tag as the container gives it.
    std::vector<std::optional<std::string>> languages = {};
};

// FFmpeg's name of each codec the fixtures write here.
std::string codecName(Codec codec)
{
    switch (codec) {
    case Codec::aac: return "aac";
    case Codec::pcm_s16be: return "pcm_s16be";
    case Codec::pcm_s24le: return "pcm_s24le";
    // Matches no codec name, so a new case with an unlisted codec fails until it is added above.
    default: return "another codec";
    }
}

// GoogleTest finds this through the namespace of MovieCase, so the two must stay together.
// Failures then show the name instead of raw bytes.
void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.name; }

class InspectMovie : public testing::TestWithParam<MovieCase> {};

} // namespace

TEST_P(InspectMovie, LabelsChannelsAndIssue)
{
    const MovieCase& c = GetParam();
    TempFolder folder;
    auto path = folder / c.name;
    fixture::writeMovie(path, c.spec);

    AudioJob job = ExtractEngine::inspect(path);
    EXPECT_EQ(job.issue, c.issue);
    EXPECT_EQ(labels(job), c.labels);
    std::vector<std::int64_t> channels;
    for (const auto& track : job.tracks)
        channels.push_back(track.channels());
    EXPECT_EQ(channels, c.channels);
    std::vector<std::optional<std::string>> codecs, expectedCodecs, languages;
    std::vector<std::optional<std::int64_t>> rates, expectedRates;
    for (const auto& track : job.tracks) {
        codecs.push_back(track.codec);
        rates.push_back(track.sampleRate);
        languages.push_back(track.language);
    }
    // A refused movie has no tracks even if audio was written, as with "audio only.m4v", so
    // nothing is expected then. The label check above has already settled whether the list may be
    // empty.
    if (!job.tracks.empty()) {
        for (const auto& track : c.spec.audio) {
            expectedCodecs.push_back(codecName(track.codec));
            expectedRates.push_back(track.sampleRate);
        }
    }
    EXPECT_EQ(codecs, expectedCodecs);
    EXPECT_EQ(rates, expectedRates);
    EXPECT_EQ(languages, c.languages);
    // The first track is the preset choice, and the value is 0 even when there are no tracks.
    EXPECT_EQ(job.track, 0);
    if (c.spec.video) {
        // Encoded length rarely hits the requested one exactly, so 1.0 s may read as 0.85 to 1.15.
        // "silent.mov" is checked too: a video without audio still reports its duration.
        EXPECT_NEAR(job.duration, c.spec.seconds, 0.15);
    }
}

// An "und" track in the MOV reads as no language and an untagged one in the MP4 as "und"; neither
// shows in the label. Rates are rounded to one decimal, so 22050 Hz reads 22.1 kHz. Tests are
// numbered because the file names hold spaces and dots, which test names can't.
INSTANTIATE_TEST_SUITE_P(
    Movies, InspectMovie,
    testing::Values(
        MovieCase{"two tracks.mp4",
                  {true, 1.0, {{Codec::aac, 2, 48000, "eng"}, {Codec::aac, 6, 44100, "fre"}, {Codec::aac, 1, 48000, "haw"}}},
                  {"Track 1 · en · 2 ch · 48.0 kHz", "Track 2 · fr · 6 ch · 44.1 kHz", "Track 3 · haw · 1 ch · 48.0 kHz"},
                  {2, 6, 1},
                  std::nullopt,
                  {"eng", "fre", "haw"}},
        MovieCase{"clip.MOV",
                  {true, 1.0, {{Codec::pcm_s16be, 1, 32000, "und"}, {Codec::pcm_s24le, 2, 96000, "ger"}}},
                  {"Track 1 · 1 ch · 32.0 kHz", "Track 2 · de · 2 ch · 96.0 kHz"},
                  {1, 2},
                  std::nullopt,
                  {std::nullopt, "ger"}},
        MovieCase{"untagged.Mp4", {true, 0.5, {{Codec::aac, 1, 22050, ""}}}, {"Track 1 · 1 ch · 22.1 kHz"}, {1},
                  std::nullopt, {"und"}},
        MovieCase{"audio only.m4v", {false, 1.0, {{Codec::aac, 2, 44100, "eng"}}}, {}, {},
                  "This file doesn’t contain a readable video track."},
        MovieCase{"silent.mov", {true, 1.5, {}}, {}, {}, "This video has no audio"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Inspect, UnsupportedExtensionsAreRefusedWithoutOpening)
{
    struct Recorder : files::FileAccessProvider {
        int starts = 0;
        // Counts the call, then refuses it; the comma operator returns the second value.
        bool startAccessing(const std::filesystem::path&) override { return ++starts, false; }
        void stopAccessing(const std::filesystem::path&) override {}
    } recorder;
    files::setFileAccessProvider(&recorder);
    TempFolder folder;
    // An existing file under an extension that isn't accepted. "missing.avi" doesn't exist yet
    // must get the same sentence, so the extension has to be checked before the file is looked
    // for.
    fixture::writeMovie(folder / "real movie.mkv", {});
    for (auto name : {"real movie.mkv", "missing.avi", "no extension", "trailing."}) {
        AudioJob job = ExtractEngine::inspect(folder / name);
        EXPECT_EQ(job.issue, "Unsupported file. Choose MP4, MOV, or M4V.") << name;
        EXPECT_TRUE(job.tracks.empty());
    }
    EXPECT_EQ(recorder.starts, 0);
    files::setFileAccessProvider(nullptr);
}

TEST(Inspect, BadInputsGetPlainSentences)
{
    TempFolder folder;
    auto good = folder / "good.mp4";
    fixture::writeMovie(good, {true, 1.0, {{}}});
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});

    writeBytes(folder / "empty.mp4", "");
    std::string noise(4096, '\0');
    // A fixed seed gives the same noise on every run and platform.
    std::mt19937 random(7);
    for (char& c : noise)
        c = static_cast<char>(random());
    writeBytes(folder / "noise.mov", noise);
    // Begins like a real MP4 but ends long before the description of its tracks.
    writeBytes(folder / "truncated.mp4", bytes.substr(0, 40));
    std::filesystem::create_directory(folder / "folder.mov");
    // Opening a pipe for reading waits for a writer, and none comes. The type has to be checked
    // before the file is opened, or this test hangs.
    ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);

    struct Case { const char* name; const char* issue; };
    for (auto [name, issue] : {
             Case{"empty.mp4", "The file is empty."},
             Case{"noise.mov", "The file is damaged or isn’t a movie that can be read."},
             Case{"truncated.mp4", "The file is damaged or isn’t a movie that can be read."},
             Case{"folder.mov", "This is a folder, not a video file."},
             Case{"pipe.mp4", "This isn’t a regular file, so it can’t be read as a video."},
             Case{"missing.mov", "The file can’t be found. It may have been moved or deleted."},
         }) {
        AudioJob job = ExtractEngine::inspect(folder / name);
        EXPECT_EQ(job.issue, issue) << name;
        // A refused file must leave no half-filled job behind: no duration and no tracks.
        EXPECT_EQ(job.duration, 0) << name;
        EXPECT_TRUE(job.tracks.empty()) << name;
    }
}

TEST(Inspect, UnreadableFileNeedsPermission)
{
    // Root can read a file whatever its mode, so the expected refusal would never come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where file permissions don’t stop reading";
    TempFolder folder;
    auto path = folder / "locked.mov";
    fixture::writeMovie(path, {true, 0.5, {{}}});
    // Taken away only after the movie is written. Deleting the file later needs rights on the
    // folder, not on the file itself.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EQ(ExtractEngine::inspect(path).issue, "You don’t have permission to read this file.");
}

TEST(Inspect, AwkwardNamesAndSymlinksWork)
{
    TempFolder folder;
    auto good = folder / "source.mp4";
    fixture::writeMovie(good, {true, 0.5, {{}}});
    std::filesystem::create_symlink(good, folder / "link.mp4");
    // Names that could be misread on the way to the reader: a colon or "file:" as a protocol, a
    // leading dash as an option, and bytes that aren't valid UTF-8. The copies keep their MP4
    // content under .mov and .m4v as well.
    for (std::string name : std::vector<std::string>{"with spaces.mp4", "many.dots.in.name.mov", "naïve ☃ clip.m4v", "colon:name.mp4",
                             "file:proto.mov", "bad\xff\xfe bytes.mp4", "-dash.mp4"}) {
        std::filesystem::copy_file(good, folder / name);
    }
    // Walks the whole folder, so the source and the link are inspected along with the seven
    // copies.
    for (auto& entry : std::filesystem::directory_iterator(folder.path())) {
        AudioJob job = ExtractEngine::inspect(entry.path());
        EXPECT_FALSE(job.issue.has_value()) << entry.path() << ": " << job.issue.value_or("");
        EXPECT_EQ(job.tracks.size(), 1u) << entry.path();
    }
}

TEST(TrackLabel, DefaultsWithoutStreamDescription)
{
    EXPECT_EQ(trackLabel(1, std::nullopt, std::nullopt), "Track 1 · 2 ch · 44.1 kHz");
    EXPECT_EQ(channelsFor(std::nullopt), 2);
    // A description that gives 0 channels is shown as it stands; the default of 2 is for a missing
    // description only.
    EXPECT_EQ(trackLabel(3, std::string("und"), media::StreamDescription{8000, 0, false}), "Track 3 · 0 ch · 8.0 kHz");
}

// Both three-letter codes of a language lead to the same tag, as "fre" and "fra" do to "fr". "haw"
// has no two-letter code and stays, and upper case is accepted.
TEST(LanguageTag, TwoLetterCodeWhereOneExists)
{
    struct Case { const char* stored; const char* tag; };
    for (auto [stored, tag] : {Case{"eng", "en"}, Case{"fre", "fr"}, Case{"fra", "fr"}, Case{"ger", "de"},
                               Case{"deu", "de"}, Case{"jpn", "ja"}, Case{"haw", "haw"}, Case{"und", "und"},
                               Case{"ENG", "en"}})
        EXPECT_EQ(media::detail::extendedLanguageTag(stored), tag) << stored;
}

namespace {

// Counts starts and stops apart, and grant decides whether a start succeeds, so a test can see
// which starts were paired with a stop.
struct CountingAccess : files::FileAccessProvider {
    bool grant = true;
    int starts = 0, stops = 0;
    bool startAccessing(const std::filesystem::path&) override { return ++starts, grant; }
    void stopAccessing(const std::filesystem::path&) override { ++stops; }
};

} // namespace

TEST(WithFileAccess, StopsAStartedAccessOnSuccessAndFailureOnly)
{
    CountingAccess access;
    files::setFileAccessProvider(&access);
    EXPECT_EQ(withFileAccess("/a", [] { return 42; }), 42);
    EXPECT_EQ(access.stops, 1);
    try {
        withFileAccess("/a", []() -> int { throw ToolError("boom", media::FailureReason::other); });
        ADD_FAILURE() << "the error should pass through";
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "boom");
    }
    // The throwing body was stopped as well, so the stop doesn't depend on a normal return.
    EXPECT_EQ(access.stops, 2);
    // Nested accesses each stop their own.
    withFileAccess("/folder", [] { return withFileAccess("/folder/video.mov", [] { return 0; }); });
    // One start for each of the first two calls and two for the nested pair make four, each with
    // its stop.
    EXPECT_EQ(access.starts, 4);
    EXPECT_EQ(access.stops, 4);

    // With access refused the body still runs and its error still passes through, but nothing was
    // started, so the stops stay at 4.
    access.grant = false;
    withFileAccess("/a", [] { return 0; });
    EXPECT_THROW(withFileAccess("/a", []() -> int { throw ToolError("x", media::FailureReason::other); }), ToolError);
    EXPECT_EQ(access.stops, 4);
    files::setFileAccessProvider(nullptr);
}
