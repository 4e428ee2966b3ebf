// Disks that fill up or turn read-only, destinations that vanish or were never
// folders, sources that change underfoot, every name taken, and two runs of the
// command-line tool racing for the same names. Nothing may be overwritten or
// left behind, and every message must be plain.
#include "CliRun.h"
#include "Hardening.h"
#include "TmpfsMount.h"

#include "AudioAnalysis.h"
#include "ExtractEngine.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hardening;
using fixture::Codec;

namespace {

// Compared word for word with the engine's issue, typographic apostrophe included, so a change of
// wording there has to be made here too.
const char* const diskFull = "There isn’t enough space on the disk to save the audio file.";
const char* const folderGone = "The folder no longer exists.";

// Two seconds of stereo: some 40 KB as M4A and 350 KB as WAV or AIFF, far more than the small disks hold.
AudioJob queuedMovie(const fs::path& file, Codec codec = Codec::aac)
{
    // The movie is written and inspected while everything still works, so the job is valid and a
    // later failure comes from the fault the test sets up.
    fixture::writeMovie(file, {true, 2.0, {{codec, 2, 48000}}});
    AudioJob job = ExtractEngine::inspect(file);
    EXPECT_FALSE(job.issue) << job.issue.value_or("");
    return job;
}

// A file that can't be opened reads as an empty string, so comparing with the expected text also
// fails when the file is gone.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the whole batch as WAV under runInTime's time limit. The progress callback is the tests'
// way to act in the middle of a run: they delete the folder or change the source from inside it.
std::vector<AudioResult> batchInTime(const std::vector<AudioJob>& jobs, const fs::path& folder,
                                     const ExtractEngine::BatchProgress& progress)
{
    return runInTime("A batch into " + folder.string(), [&] {
        AudioSettings settings;
        settings.kind = AudioKind::wav;
        return ExtractEngine::batch(jobs, settings, folder, progress);
    });
}

// ---------------------------------------------------------------------------

class FullDisk : public testing::TestWithParam<AudioKind> {};

TEST_P(FullDisk, SaysSoAndLeavesNothingBehind)
{
    Workspace workspace;
    // The small disk is mounted beside the sources folder, not inside it, so the movie takes none
    // of its 16 KB and only the output runs out of room.
    TmpfsMount disk(workspace.sources().parent_path() / "disk", "size=16k");
    if (!disk.ok())
        GTEST_SKIP() << "Mounting a tmpfs failed (" << disk.error() << "); this needs root.";
    const AudioJob job = queuedMovie(workspace.sources() / "clip.mov");

    const AudioResult result = extractInTime(job, GetParam(), disk.path());

    EXPECT_FALSE(result.output);
    // Comparing the optional itself makes a missing issue an ordinary failure, with no need to
    // dereference it first.
    EXPECT_EQ(result.issue, diskFull);
    EXPECT_EQ(entries(disk.path()), std::vector<std::string>{});
    expectNothingLeftBehind(workspace, std::nullopt);
}

// The audio is written in its destination folder, so a temporary folder too
// small for it (a RAM-backed /tmp, say) is no longer any concern.
TEST_P(FullDisk, OfTheTemporaryFolderDoesNotMatter)
{
    Workspace workspace;
    TmpfsMount disk(workspace.sources().parent_path() / "disk", "size=16k");
    if (!disk.ok())
        GTEST_SKIP() << "Mounting a tmpfs failed (" << disk.error() << "); this needs root.";
    // The movie has to be finished before TMPDIR points at the small disk, so that only the
    // extraction runs with the cramped temporary folder.
    const AudioJob job = queuedMovie(workspace.sources() / "clip.mov");
    ::setenv("TMPDIR", disk.path().c_str(), 1);

    const AudioResult result = extractInTime(job, GetParam(), workspace.destination());

    ASSERT_TRUE(result.output) << result.issue.value_or("");
    // More than zero frames are required, because a plain issue or an empty output would not show
    // that the extraction worked.
    EXPECT_GT(expectPlainIssueOrDecodableOutput(result, GetParam(), 2), 0);
    EXPECT_EQ(entries(disk.path()), std::vector<std::string>{});
    expectNothingLeftBehind(workspace, result.output);
}

INSTANTIATE_TEST_SUITE_P(Case, FullDisk, testing::Values(AudioKind::m4a, AudioKind::wav, AudioKind::aiff),
                         [](const auto& info) { return std::string(info.param.rawValue()); });

TEST(ReadOnlyDestination, SaysSoAndLeavesNothingBehind)
{
    Workspace workspace;
    // Two seconds of 16-bit stereo at 44100 Hz take 2 * 44100 * 4 = 352,800 bytes, which fits in 1
    // MB, so lack of space can't be the reason for the failure.
    TmpfsMount disk(workspace.sources().parent_path() / "disk", "size=1m");
    if (!disk.ok())
        GTEST_SKIP() << "Mounting a tmpfs failed (" << disk.error() << "); this needs root.";
    ASSERT_TRUE(disk.remountReadOnly()) << std::strerror(errno);
    const AudioJob job = queuedMovie(workspace.sources() / "clip.mov");

    const AudioResult result = extractInTime(job, AudioKind::wav, disk.path());

    EXPECT_EQ(result.issue, "The folder is on a read-only disk.");
    EXPECT_EQ(entries(disk.path()), std::vector<std::string>{});
    expectNothingLeftBehind(workspace, std::nullopt);
}

// ---------------------------------------------------------------------------

enum class Missing { deletedDuringTheBatch, fileInItsPlace };

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages.
void PrintTo(Missing missing, std::ostream* os)
{
    *os << (missing == Missing::deletedDuringTheBatch ? "deleted during the batch" : "a file in its place");
}

class MissingDestination : public testing::TestWithParam<Missing> {};

TEST_P(MissingDestination, EveryJobSaysTheFolderIsGoneAndNothingIsMade)
{
    Workspace workspace;
    const fs::path folder = workspace.sources().parent_path() / "out";
    if (GetParam() == Missing::fileInItsPlace) {
        std::ofstream(folder) << "not a folder";
    } else {
        fs::create_directory(folder);
    }
    // Two jobs, so that the second one is also checked against a folder that was already gone when
    // its turn came.
    const std::vector<AudioJob> jobs{queuedMovie(workspace.sources() / "a.mov"),
                                     queuedMovie(workspace.sources() / "b.mov")};

    // The folder is deleted only once. If the callback deleted it on every report, it could hide a
    // folder that the engine had made again, which the check at the end looks for.
    bool removed = false;
    const auto results = batchInTime(jobs, folder, [&](std::optional<double>, const std::string&) {
        if (GetParam() == Missing::deletedDuringTheBatch && !removed) {
            fs::remove_all(folder);
            removed = true;
        }
    });

    // The count is checked first, since the loop below would pass without checking anything if the
    // list were empty.
    ASSERT_EQ(results.size(), 2u);
    for (const AudioResult& result : results) {
        EXPECT_FALSE(result.output);
        EXPECT_EQ(result.issue, folderGone);
    }
    if (GetParam() == Missing::fileInItsPlace) {
        EXPECT_EQ(readFile(folder), "not a folder");
    } else {
        EXPECT_FALSE(fs::exists(folder)) << "the folder came back";
    }
    expectNothingLeftBehind(workspace, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Case, MissingDestination,
                         testing::Values(Missing::deletedDuringTheBatch, Missing::fileInItsPlace),
                         [](const auto& info) {
                             // GoogleTest test names can't contain spaces, so the wording of
                             // PrintTo can't be reused here.
                             return info.param == Missing::deletedDuringTheBatch ? "DeletedDuringTheBatch"
                                                                                 : "FileInItsPlace";
                         });

// ---------------------------------------------------------------------------

enum class Change { deleted, truncated };

void PrintTo(Change change, std::ostream* os) { *os << (change == Change::deleted ? "deleted" : "truncated"); }

class SourceChanges : public testing::TestWithParam<Change> {};

TEST_P(SourceChanges, DuringItsConversion)
{
    Workspace workspace;
    const fs::path source = workspace.sources() / "clip.mov";
    // PCM, so the file is much larger than what the reader buffers ahead of the first progress report.
    const AudioJob job = queuedMovie(source, Codec::pcm_s16le);
    // Measured before the batch starts. Two seconds of 48000 Hz 16-bit stereo hold 384,000 bytes
    // of samples, so cutting to a third leaves room for less than 0.7 seconds.
    const std::uintmax_t size = fs::file_size(source);

    bool changed = false;
    const auto results = batchInTime({job}, workspace.destination(), [&](std::optional<double>, const std::string&) {
        if (changed)
            return;
        changed = true;
        if (GetParam() == Change::deleted)
            fs::remove(source);
        else
            fs::resize_file(source, size / 3);
    });

    // Without a progress report the source would never have been changed, and the checks below
    // would describe an undisturbed run.
    ASSERT_TRUE(changed) << "no progress was reported";
    ASSERT_EQ(results.size(), 1u);
    const std::int64_t frames = expectPlainIssueOrDecodableOutput(results.front(), AudioKind::wav, 2);
    if (GetParam() == Change::deleted) {
        // The open file stays readable to the end after its name is gone.
        ASSERT_TRUE(results.front().output) << results.front().issue.value_or("");
        // The length is counted at the output's 44100 Hz, not the source's 48000 Hz: two full
        // seconds are 88,200 frames.
        EXPECT_EQ(frames, 2 * 44100);
    } else {
        EXPECT_LT(frames, 2 * 44100) << "more audio than the truncated file holds";
    }
    expectNothingLeftBehind(workspace, results.front().output);
}

INSTANTIATE_TEST_SUITE_P(Case, SourceChanges, testing::Values(Change::deleted, Change::truncated),
                         [](const auto& info) { return info.param == Change::deleted ? "Deleted" : "Truncated"; });

// ---------------------------------------------------------------------------

TEST(TakenNames, TenThousandOfThemEndTheJobWithoutTouchingAny)
{
    Workspace workspace;
    // Takes "clip.wav", then "clip 2.wav" up to "clip 10000.wav"; there is no "clip 1.wav",
    // because numbering starts at the second file.
    for (int i = 1; i <= 10000; ++i) {
        const fs::path name = workspace.destination() / (i == 1 ? std::string("clip.wav")
                                                                : "clip " + std::to_string(i) + ".wav");
        // O_EXCL makes the call fail if the name exists, so this really makes 10,000 separate
        // files. They stay empty, which lets the size check below notice one that was written to.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    const AudioJob job = queuedMovie(workspace.sources() / "clip.mov");

    const auto results = batchInTime({job}, workspace.destination(), {});

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().issue, "Couldn’t find an unused filename in the selected folder.");
    EXPECT_EQ(entries(workspace.staging()), std::vector<std::string>{});
    // The count and the sizes work together: an added or deleted file changes the total, and an
    // overwritten one is no longer empty.
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(workspace.destination())) {
        ++total;
        EXPECT_EQ(entry.file_size(), 0u) << entry.path();
    }
    EXPECT_EQ(total, 10000u);
}

// ---------------------------------------------------------------------------

// The base name of an output such as "c 2.wav": "c".
std::string sourceOf(const fs::path& output)
{
    // For "c 2.wav" the stem is "c 2" with its space at index 1, giving "c"; "c.wav" has no space
    // and gives its whole stem. This relies on source names without spaces.
    std::string stem = output.stem().string();
    const std::size_t space = stem.find(' ');
    return space == std::string::npos ? stem : stem.substr(0, space);
}

TEST(TwoCommandLineRuns, IntoOneFolderAtOnceKeepEveryOutput)
{
    Workspace workspace;
    // The tones lie 200 Hz apart and are matched within 2 Hz below, so audio saved under another
    // source's name is noticed.
    const std::map<std::string, double> tones{{"a", 300}, {"b", 500}, {"c", 700}, {"d", 900}, {"e", 1100}, {"f", 1300}};
    std::vector<std::string> args{"--quiet", "-f", "wav", "-j", "3", "-o", workspace.destination().string()};
    for (const auto& [name, frequency] : tones) {
        const fs::path file = workspace.sources() / (name + ".mov");
        fixture::writeMovie(file, {true, 1.0, {{Codec::aac, 1, 44100, "", {frequency}}}});
        args.push_back(file.string());
    }
    const fs::path existing = workspace.destination() / "a.wav";
    // Takes the plain name of one source in advance, so both runs have to find other names for
    // their "a" outputs.
    std::ofstream(existing) << "not to be replaced";
    // Sends the temporary files of both processes to the staging folder, where the last check
    // would find any leftovers.
    const std::vector<std::string> env{"TMPDIR=" + workspace.staging().string()};

    // Both processes are created before finish() is called on either, so that they can overlap and
    // compete for the same names.
    CliProcess first(args, CliSetup{.env = env});
    CliProcess second(args, CliSetup{.env = env});
    const std::vector<CliRun> runs{first.finish(), second.finish()};

    std::set<fs::path> outputs;
    for (const CliRun& run : runs) {
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
        EXPECT_EQ(run.err, "");
        // Each line of standard output is taken as the path of one output. The set is shared by
        // both runs, so a path claimed by both fails the insertion.
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(outputs.insert(line).second) << line << " was reported twice";
    }
    // Six sources in two runs make 12 outputs. With exactly two required per source below, no
    // source can be missing from the map unnoticed.
    EXPECT_EQ(outputs.size(), 2 * tones.size());
    EXPECT_EQ(outputs.count(existing), 0u);
    EXPECT_EQ(readFile(existing), "not to be replaced");
    std::map<std::string, int> perSource;
    for (const fs::path& output : outputs) {
        SCOPED_TRACE(output);
        EXPECT_EQ(output.parent_path(), workspace.destination());
        const auto decoded = fixture::decodeAudioFile(output);
        EXPECT_EQ(decoded.frames(), 44100);
        ++perSource[sourceOf(output)];
        EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), tones.at(sourceOf(output)), 2.0);
    }
    for (const auto& [name, count] : perSource)
        EXPECT_EQ(count, 2) << name;
    // The 12 outputs and the "a.wav" that was there before make 13 entries.
    EXPECT_EQ(entries(workspace.destination()).size(), 2 * tones.size() + 1) << "hidden or partial files left behind";
    EXPECT_EQ(entries(workspace.staging()), std::vector<std::string>{});
}

} // namespace
