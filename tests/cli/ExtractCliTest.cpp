/*
 * Generates small movies, runs the command-line tool on them through runCli and compares its exit
 * code, output streams and written files with what is expected. Saved audio is decoded again in
 * several tests, so that its rate, codec or tone shows which track or video it came from. The
 * standalone tests work in a TempFolder of their own, while the Corpus table shares one set of
 * inputs built before its first row and empties its output folder ahead of each run. The last test
 * reads file times to learn the order in which parallel jobs finished.
 */
#include "CliFiles.h"
#include "CliRun.h"

#include "../engine/TempFolder.h"
#include "AudioAnalysis.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <thread>

using fixture::Codec;

TEST(ExtractCli, JsonResultsAndExitCodes)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "out");
    fixture::writeMovie(folder / "clip.mov", {true, 1.0, {{Codec::aac, 2, 48000}}});
    fixture::writeMovie(folder / "silent.mp4", {true, 0.5, {}});

    CliRun run = runCli({"--json", "-f", "wav", "-q", "high", "-o", (folder / "out").string(),
                         (folder / "clip.mov").string(), (folder / "silent.mp4").string()});
    // One failed input makes the whole run exit with 1, even though the other was saved.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "tovoextract-cli: " + (folder / "silent.mp4").string() + ": This video has no audio\n");
    auto doc = nlohmann::json::parse(run.out);
    // Key order is checked on the raw text, since a parsed nlohmann::json object sorts its keys.
    // rfind with position 0 can match at the start only, so a result of 0 means "begins with".
    EXPECT_EQ(run.out.rfind("{\"results\":[{\"source\":\"clip.mov\",\"path\":", 0), 0u) << run.out;
    // Stops the test here when the count is wrong, before results are read by index.
    ASSERT_EQ(doc["results"].size(), 2u);
    EXPECT_EQ(doc["results"][0]["path"], (folder / "clip.mov").string());
    EXPECT_EQ(doc["results"][0]["output"], (folder / "out" / "clip.wav").string());
    EXPECT_TRUE(doc["results"][0]["issue"].is_null());
    EXPECT_EQ(doc["results"][0]["status"], "saved");
    EXPECT_EQ(doc["results"][1]["source"], "silent.mp4");
    EXPECT_TRUE(doc["results"][1]["output"].is_null());
    EXPECT_EQ(doc["results"][1]["issue"], "This video has no audio");
    EXPECT_EQ(doc["results"][1]["status"], "failed");
    EXPECT_TRUE(doc["results"][0]["reason"].is_null());
    EXPECT_EQ(doc["results"][1]["reason"], "no-audio");
    EXPECT_EQ(doc["saved"], 1);
    EXPECT_EQ(doc["failed"], 1);
    EXPECT_EQ(doc["skipped"], 0);
    EXPECT_EQ(doc["interrupted"], 0);
    // --quality high is 48000 Hz and 24 bits for WAV.
    auto decoded = fixture::decodeAudioFile(folder / "out" / "clip.wav");
    EXPECT_EQ(decoded.codec, "pcm_s24le");
    EXPECT_EQ(decoded.sampleRate, 48000);

    // Without -o the output lands beside its video, and without --json standard output is just the
    // saved path and a line end.
    run = runCli({"-f", "aiff", "-r", "22050", (folder / "clip.mov").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, (folder / "clip.aiff").string() + "\n");
    EXPECT_EQ(fixture::decodeAudioFile(folder / "clip.aiff").sampleRate, 22050);
}

TEST(ExtractCli, LoudnessIsReportedWithEachResult)
{
    TempFolder folder;
    // Taken as a fraction of full scale, 0.02 peaks at 20·log10(0.02), about -34 dB, which is why
    // the source's true peak must read below -30.
    fixture::writeMovie(folder / "quiet.mov", {true, 2.0, {{.codec = Codec::aac, .amplitude = 0.02}}});
    fixture::writeMovie(folder / "silent.mov", {true, 2.0, {{.codec = Codec::aac, .amplitude = 0.0}}});

    CliRun run = runCli({"--json-lines", "-f", "wav", "--loudness", "podcast", "-o", folder.path().string(),
                         (folder / "quiet.mov").string(), (folder / "silent.mov").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Silence is saved at its own level, with a word on standard error.
    EXPECT_EQ(run.err, "tovoextract-cli: " + (folder / "silent.mov").string()
                           + ": warning: too quiet to measure its loudness; saved at its own level\n");
    // --json-lines prints one object per line in input order, so the first line is quiet.mov and
    // the second silent.mov.
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    const auto quiet = nlohmann::json::parse(line);
    EXPECT_EQ(quiet["status"], "saved");
    const auto& loudness = quiet["loudness"];
    ASSERT_TRUE(loudness.is_object()) << line;
    EXPECT_LT(loudness["source"]["integrated"].get<double>(), -30.0);
    EXPECT_LT(loudness["source"]["true_peak"].get<double>(), -30.0);
    EXPECT_GE(loudness["source"]["range"].get<double>(), 0.0);
    // The gain is the target minus the measured loudness, with -16 as the podcast target: a source
    // at -36 needs +20.
    EXPECT_NEAR(loudness["gain"].get<double>(), -16.0 - loudness["source"]["integrated"].get<double>(), 0.5);
    // Even raised by some 20 dB, a peak near -34 stays far below full scale, so nothing has to be
    // limited.
    EXPECT_EQ(loudness["limited"], false);
    std::getline(lines, line);
    const auto silent = nlohmann::json::parse(line);
    EXPECT_EQ(silent["status"], "saved");
    // Silence has no finite level and JSON can't write infinity, so the measurements are null,
    // while the gain stays a number: 0, for audio left as it was.
    EXPECT_TRUE(silent["loudness"]["source"]["integrated"].is_null()) << line;
    EXPECT_TRUE(silent["loudness"]["source"]["true_peak"].is_null()) << line;
    EXPECT_EQ(silent["loudness"]["gain"], 0.0);

    // Without a target the results say nothing of loudness.
    run = runCli({"--json-lines", "--overwrite", "-f", "wav", "-o", folder.path().string(),
                  (folder / "quiet.mov").string()});
    // A single input gives a single line, so the whole output parses as one document. The key
    // itself must be absent: contains() would also be true for a key holding null.
    EXPECT_FALSE(nlohmann::json::parse(run.out).contains("loudness")) << run.out;
}

TEST(ExtractCli, VerboseAddsTheLibrarysWordsOnStandardErrorOnly)
{
    TempFolder folder;
    const std::filesystem::path damaged = folder / "damaged.mov";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(damaged) << "not a movie at all";
    const std::string sentence = "tovoextract-cli: " + damaged.string() + ": The file is damaged or isn’t a movie that can be read.\n";
    // Both runs must give the same JSON issue and reason; only standard error may differ.
    for (bool verbose : {false, true}) {
        std::vector<std::string> args{"--json", damaged.string()};
        if (verbose)
            args.insert(args.begin(), "--verbose");
        CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 1);
        auto doc = nlohmann::json::parse(run.out);
        EXPECT_EQ(doc["results"][0]["issue"], "The file is damaged or isn’t a movie that can be read.");
        EXPECT_EQ(doc["results"][0]["reason"], "damaged");
        // FFmpeg's own words are a diagnostic after the sentence, never the message.
        EXPECT_EQ(run.err.rfind(sentence, 0), 0u) << run.err;
        // The search starts right behind the sentence and must match at that very position, so a
        // further line about the same file follows at once. A match further on, or none, fails.
        if (verbose)
            EXPECT_EQ(run.err.find("tovoextract-cli: " + damaged.string() + ": ", sentence.size()), sentence.size())
                << run.err;
        else
            EXPECT_EQ(run.err, sentence);
    }
}

TEST(ExtractCli, TrackBeyondAFilesTracksFailsOnlyThatFile)
{
    TempFolder folder;
    // Both tracks have the same codec, channels and rate, so their tone is what tells them apart.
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
    // -t counts tracks from 1 and toneFrequency from 0, so track 2 is index 1 here.
    EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), fixture::toneFrequency(1, 0), 5);
}

namespace {

// Inputs from a corpus of every kind of file the tool meets, given as
// "corpus/./name" so that a message can be seen to keep the user's spelling.
struct CorpusCase {
    // Also becomes part of the test's name, so it must be unique and hold just letters, digits and
    // spaces, which are turned into underscores below.
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::string> options;
    // 1 as soon as one input fails, whatever else was saved.
    int exitCode;
    // What the output folder holds before the run.
    std::vector<std::string> existing;
    // The outputs printed, in input order; with existing, what the folder holds after.
    std::vector<std::string> outputs;
    // Each input's status in JSON.
    std::vector<std::string> statuses;
    // The lines on standard error: the input's position and the sentence after its path.
    std::vector<std::pair<int, std::string>> diagnostics;
};

// Sized for the usual limit of 255 bytes in a file name: 251 plus ".mp4" or ".m4a" is exactly 255
// and fits, ".aiff" makes 256, and " 2.m4a" makes 257.
const std::string longName(251, 'x');

// Has to stay below longName: objects in one source file are initialized in the order they are
// defined, and some rows build their strings from it.
const CorpusCase corpusCases[] = {
    {"a video", {"clip.mov"}, {}, 0, {}, {"clip.m4a"}, {"saved"}, {}},
    {"PCM to WAV", {"pcm.mov"}, {"-f", "wav"}, 0, {}, {"pcm.wav"}, {"saved"}, {}},
    {"the second track", {"two.mov"}, {"-t", "2"}, 0, {}, {"two.m4a"}, {"saved"}, {}},
    {"no audio", {"silent.mp4"}, {}, 1, {}, {}, {"failed"}, {{0, "This video has no audio"}}},
    {"a track past the last", {"two.mov"}, {"-t", "3"}, 1, {}, {}, {"failed"},
     {{0, "This video has 2 audio tracks, so there is no track 3."}}},
    {"damaged", {"damaged.mov"}, {}, 1, {}, {}, {"failed"},
     {{0, "The file is damaged or isn’t a movie that can be read."}}},
    {"empty", {"empty.mp4"}, {}, 1, {}, {}, {"failed"}, {{0, "The file is empty."}}},
    {"a folder", {"folder.mov"}, {}, 1, {}, {}, {"failed"}, {{0, "This is a folder, not a video file."}}},
    {"missing", {"missing.mp4"}, {}, 1, {}, {}, {"failed"},
     {{0, "The file can’t be found. It may have been moved or deleted."}}},
    {"not a video", {"notes.txt"}, {}, 1, {}, {}, {"failed"}, {{0, "Unsupported file. Choose MP4, MOV, or M4V."}}},
    {"a failure among saved files", {"clip.mov", "damaged.mov", "pcm.mov"}, {}, 1, {}, {"clip.m4a", "pcm.m4a"},
     {"saved", "failed", "saved"}, {{1, "The file is damaged or isn’t a movie that can be read."}}},
    {"a name its extension makes too long", {longName + ".mp4"}, {"-f", "aiff"}, 1, {}, {}, {"failed"},
     {{0, "The file name is too long for this folder."}}},
    {"a name its number makes too long", {longName + ".mp4"}, {}, 1, {longName + ".m4a"}, {}, {"failed"},
     {{0, "The file name is too long for this folder."}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must live in CorpusCase's namespace.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

// Holds the inputs shared by the table's rows. A row may read the corpus but must not change it,
// since later rows use the same files.
class Corpus : public testing::TestWithParam<CorpusCase> {
protected:
    // Runs once, before the first row. The table's missing.mp4 is deliberately not made here.
    static void SetUpTestSuite()
    {
        folder_ = new TempFolder;
        const auto corpus = *folder_ / "corpus";
        std::filesystem::create_directory(corpus);
        fixture::writeMovie(corpus / "clip.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
        fixture::writeMovie(corpus / "pcm.mov", {true, 0.5, {{Codec::pcm_s16le, 2, 48000}}});
        fixture::writeMovie(corpus / "two.mov", {true, 0.5, {{Codec::aac, 1, 44100}, {Codec::aac, 2, 48000}}});
        fixture::writeMovie(corpus / "silent.mp4", {true, 0.5, {}});
        fixture::writeMovie(corpus / (longName + ".mp4"), {true, 0.5, {{Codec::aac, 1, 44100}}});
        std::ofstream(corpus / "damaged.mov") << "not a movie at all";
        // Opening the stream is enough to create a file of zero bytes.
        std::ofstream(corpus / "empty.mp4");
        std::ofstream(corpus / "notes.txt") << "notes";
        // Has a video's extension, so it is refused for being a folder and not for its name.
        std::filesystem::create_directory(corpus / "folder.mov");
    }
    static void TearDownTestSuite() { delete folder_; }

    // Null until SetUpTestSuite has run. It is static because GoogleTest makes a new fixture
    // object for each row.
    static inline TempFolder* folder_ = nullptr;
};

} // namespace

// Standard output has the saved files' paths or JSON, never a message;
// standard error has one line per failure, naming the input as it was given.
TEST_P(Corpus, ResultsOnStandardOutputAndDiagnosticsOnStandardError)
{
    const CorpusCase& c = GetParam();
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        const auto out = *folder_ / (json ? "out-json" : "out-text");
        // Earlier rows used the same folder, and what they left would change both the names given
        // and the listing. remove_all accepts a folder that isn't there yet.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        for (const std::string& name : c.existing)
            std::ofstream(out / name) << "existing";
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", out.string()});
        if (json)
            args.push_back("--json");
        std::vector<std::string> given;
        // Joining paths with / doesn't normalize them, so the "." stays in the argument and must
        // turn up again in the messages.
        for (const std::string& input : c.inputs)
            given.push_back((*folder_ / "corpus" / "." / input).string());
        args.insert(args.end(), given.begin(), given.end());

        CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        std::vector<std::string> diagnostics;
        for (const auto& [input, sentence] : c.diagnostics)
            diagnostics.push_back("tovoextract-cli: " + given[static_cast<std::size_t>(input)] + ": " + sentence);
        // Compares the complete list, so an extra line fails the test just as a missing one does.
        EXPECT_EQ(linesOf(run.err), diagnostics);

        // The folder must hold the old and the new files and nothing else, so a failed input may
        // leave no partial output. Sorted to match the listing from names().
        std::vector<std::string> expected = c.outputs;
        expected.insert(expected.end(), c.existing.begin(), c.existing.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(out), expected);
        std::vector<std::string> printed;
        for (const std::string& output : c.outputs)
            printed.push_back((out / output).string());
        // Text output lists saved files alone; a failed input shows up there by its absence.
        if (!json) {
            EXPECT_EQ(linesOf(run.out), printed);
            continue;
        }
        auto doc = nlohmann::json::parse(run.out);
        ASSERT_EQ(doc["results"].size(), c.inputs.size());
        std::vector<std::string> statuses, outputs;
        for (const auto& result : doc["results"]) {
            statuses.push_back(result["status"]);
            // A failed result has a null output. With clip, damaged and pcm there are three
            // statuses but two outputs, which keeps outputs comparable with printed.
            if (!result["output"].is_null())
                outputs.push_back(result["output"]);
        }
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(outputs, printed);
    }
}

// GoogleTest allows no spaces in a parameter's name, so "a video" becomes "a_video".
INSTANTIATE_TEST_SUITE_P(Table, Corpus, testing::ValuesIn(corpusCases), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// An output's write time stands in for the moment its job finished.
std::filesystem::file_time_type modified(const std::filesystem::path& file)
{
    return std::filesystem::last_write_time(file);
}

// The first input is by far the longest; names go by input order, the inputs
// bound for its name start one after another behind it, and an input bound
// for another name doesn't wait for it.
TEST(ExtractCli, ParallelJobsWithCollidingNamesKeepEveryOutputInInputOrder)
{
    TempFolder folder;
    const auto out = folder / "out";
    std::filesystem::create_directory(out);
    std::vector<std::string> args{"--json", "-j", "4", "-o", out.string()};
    for (int i = 0; i < 6; ++i) {
        auto dir = folder / ("d" + std::to_string(i));
        std::filesystem::create_directory(dir);
        // Thirty seconds against half a second gives the other jobs ample time to overtake the
        // first if nothing holds them back.
        const double seconds = i == 0 ? 30.0 : 0.5;
        // Tones run from 300 to 800 Hz in steps of 100, so the tolerance of 5 below can't confuse
        // two videos.
        fixture::writeMovie(dir / "clip.mov", {true, seconds, {{Codec::aac, 1, 44100, "", {300.0 + 100 * i}}}});
        args.push_back((dir / "clip.mov").string());
    }
    fixture::writeMovie(folder / "other.mov", {true, 0.5, {{Codec::aac, 1, 44100, "", {1000.0}}}});
    args.push_back((folder / "other.mov").string());

    CliRun run = runCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["results"].size(), 7u);
    // "clip.m4a" comes after the numbered names because a space sorts before a dot.
    EXPECT_EQ(names(out), (std::vector<std::string>{"clip 2.m4a", "clip 3.m4a", "clip 4.m4a", "clip 5.m4a",
                                                     "clip 6.m4a", "clip.m4a", "other.m4a"}));
    // Results stay in input order, each pointing at the output made from its own video.
    for (int i = 0; i < 6; ++i) {
        const auto& result = doc["results"][static_cast<std::size_t>(i)];
        EXPECT_EQ(result["path"], (folder / ("d" + std::to_string(i)) / "clip.mov").string());
        // The first input keeps the plain name and numbering starts at 2: input index 3 gets "clip
        // 4.m4a".
        const std::string expected = i == 0 ? "clip.m4a" : "clip " + std::to_string(i + 1) + ".m4a";
        EXPECT_EQ(result["output"], (out / expected).string());
        auto decoded = fixture::decodeAudioFile(result["output"].get<std::string>());
        EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), 300.0 + 100 * i, 5);
    }
    // Inputs bound for one name run one after another, each started only once
    // the one before is named: none of them waits holding its audio.
    for (int i = 2; i <= 6; ++i) {
        // Steps through neighbours in the chain: for 2 the one before is "clip.m4a", for 4 it is
        // "clip 3.m4a".
        const auto before = out / (i == 2 ? std::string("clip.m4a") : "clip " + std::to_string(i - 1) + ".m4a");
        EXPECT_LT(modified(before), modified(out / ("clip " + std::to_string(i) + ".m4a"))) << i;
    }
    // other.mov is the last input, yet with its own name free it must be done before the long
    // first one.
    EXPECT_LT(modified(out / "other.m4a"), modified(out / "clip.m4a")) << "another name waited for the first input";
}
