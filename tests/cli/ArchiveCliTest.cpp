#include "CliFiles.h"
#include "CliRun.h"

#include "../engine/TempFolder.h"
#include "MovieFixture.h"
#include "TmpfsMount.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>

using fixture::Codec;
namespace fs = std::filesystem;

namespace {

// Videos whose names collide every way an archive's do: a camera's IMG_0001.MOV
// in several folders, clip.mp4 beside clip.mov, and clip.mp4 in two folders.
// Each has its own tone, so every output tells whose audio it holds.
const std::vector<std::pair<std::string, double>> videos{
    {"a/IMG_0001.MOV", 400}, {"b/IMG_0001.MOV", 500}, {"c/IMG_0001.MOV", 600},
    {"a/clip.mp4", 700},     {"a/clip.mov", 800},     {"b/clip.mp4", 900},
};

class Archive {
public:
    Archive()
    {
        for (const auto& [name, tone] : videos) {
            fs::create_directories((root() / name).parent_path());
            fixture::writeMovie(root() / name, {true, 0.4, {{Codec::aac, 1, 44100, "", {tone}}}});
        }
    }
    fs::path root() const { return folder_ / "arch"; }
    fs::path out() const { return folder_ / "out"; }
    std::string video(std::size_t i) const { return (root() / videos[i].first).string(); }
    std::size_t size() const { return videos.size(); }
    const std::pair<std::string, double>& operator[](std::size_t i) const { return videos[i]; }

    // One run over the given videos; the JSON results by video path.
    std::map<std::string, nlohmann::json> run(const std::vector<std::size_t>& videos,
                                              std::vector<std::string> options) const
    {
        options.insert(options.end(), {"--json"});
        for (std::size_t i : videos)
            options.push_back(video(i));
        const CliRun result = runCli(options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::map<std::string, nlohmann::json> byPath;
        const auto doc = nlohmann::json::parse(result.out);
        for (const auto& entry : doc["results"])
            byPath[entry["path"]] = entry;
        return byPath;
    }

private:
    TempFolder folder_;
};

// How the archive's six videos are split into runs (shards run one after
// another, or two at once), in which order, with which policy for the re-run.
struct SplitCase {
    const char* name;
    std::vector<std::vector<std::size_t>> firstRuns;
    std::vector<std::vector<std::size_t>> reruns;
    std::vector<std::string> options; // both rounds
    const char* rerunPolicy;          // --skip-existing or --overwrite
    bool atOnce = false;              // the shards of a round run side by side
};

const SplitCase splitCases[] = {
    {"OneRunThenReversedSkip", {{0, 1, 2, 3, 4, 5}}, {{5, 4, 3, 2, 1, 0}}, {"-f", "wav"}, "--skip-existing"},
    {"ShardsThenOneRunSkip", {{3, 0}, {5, 1}, {4, 2}}, {{0, 1, 2, 3, 4, 5}}, {"-j", "2"}, "--skip-existing"},
    {"ShardsAtOnceThenOtherShardsSkip", {{0, 3}, {1, 4}, {2, 5}}, {{5, 0}, {4, 1}, {3, 2}}, {"-f", "aiff"},
     "--skip-existing", true},
    {"SkipFromTheStart", {{5, 2}, {0, 1, 3, 4}}, {{4, 3, 2, 1, 0, 5}}, {"--skip-existing"}, "--skip-existing"},
    {"ShardsThenReversedOverwrite", {{1}, {0}, {4}, {3}, {2, 5}}, {{5, 4}, {3, 2, 1, 0}}, {}, "--overwrite"},
    {"MirroredShardsSkip", {{2, 5}, {0, 3, 1, 4}}, {{4, 1, 3, 0, 2, 5}}, {"--relative-to", ""}, "--skip-existing"},
    {"BesideEachVideoSkip", {{4}, {3, 5}, {0, 1, 2}}, {{0, 1, 2, 3, 4, 5}}, {"--beside"}, "--skip-existing"},
};

class Split : public testing::TestWithParam<SplitCase> {};

std::vector<fs::path> audioFilesUnder(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".m4a" || ext == ".wav" || ext == ".aiff"))
            found.push_back(entry.path());
    }
    return found;
}

} // namespace

// However the archive is split and ordered, the end is one audio file per
// video holding that video's tone, and a re-run skips (or replaces) exactly
// that file: never another video's, whose name it may share.
TEST_P(Split, EveryVideoEndsWithItsOwnAudio)
{
    const SplitCase& c = GetParam();
    Archive archive;
    std::vector<std::string> options;
    bool beside = false;
    for (const std::string& option : c.options) {
        if (option == "--beside")
            beside = true;
        else
            options.push_back(option.empty() ? archive.root().string() : option);
    }
    if (!beside) {
        fs::create_directories(archive.out());
        options.insert(options.end(), {"-o", archive.out().string()});
    }
    const auto round = [&](const std::vector<std::vector<std::size_t>>& shards, std::vector<std::string> with) {
        std::map<std::string, nlohmann::json> results;
        if (c.atOnce) {
            std::vector<std::unique_ptr<CliProcess>> running;
            for (const auto& shard : shards) {
                std::vector<std::string> args = with;
                args.push_back("--json");
                for (std::size_t i : shard)
                    args.push_back(archive.video(i));
                running.push_back(std::make_unique<CliProcess>(args));
            }
            for (auto& process : running) {
                const CliRun run = process->finish();
                EXPECT_EQ(run.exitCode, 0) << run.err;
                const auto doc = nlohmann::json::parse(run.out);
                for (const auto& entry : doc["results"])
                    results[entry["path"]] = entry;
            }
        } else {
            for (const auto& shard : shards)
                results.merge(archive.run(shard, with));
        }
        return results;
    };
    round(c.firstRuns, options);
    std::vector<std::string> rerun = options;
    rerun.push_back(c.rerunPolicy);
    const auto results = round(c.reruns, rerun);

    ASSERT_EQ(results.size(), archive.size());
    std::set<std::string> outputs;
    const bool skip = std::string(c.rerunPolicy) == "--skip-existing";
    for (std::size_t i = 0; i < archive.size(); ++i) {
        const auto& result = results.at(archive.video(i));
        SCOPED_TRACE(archive.video(i));
        EXPECT_EQ(result["status"], skip ? "skipped" : "saved");
        const std::string output = result["output"];
        outputs.insert(output);
        EXPECT_NEAR(toneOf(output), archive[i].second, 5) << output;
        EXPECT_NEAR(result["duration"].get<double>(), 0.4, 0.05);
    }
    EXPECT_EQ(outputs.size(), archive.size());
    EXPECT_EQ(audioFilesUnder(beside ? archive.root() : archive.out()).size(), archive.size());
}

INSTANTIATE_TEST_SUITE_P(Archive, Split, testing::ValuesIn(splitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The output mirrors the video's place under ROOT, folders made as needed; a
// video outside it fails for itself, and a ROOT that isn't a folder is a usage error.
TEST(RelativeTo, MirrorsThePathUnderRootAndRefusesWhatIsOutside)
{
    TempFolder folder;
    fs::create_directories(folder / "arch" / "a" / "b");
    fs::create_directories(folder / "elsewhere");
    fs::create_directories(folder / "out");
    fixture::writeMovie(folder / "arch" / "a" / "b" / "clip.mov", {true, 0.3, {{Codec::aac, 1, 44100, "", {440.0}}}});
    fixture::writeMovie(folder / "arch" / "top.mov", {true, 0.3, {{Codec::aac, 1, 44100, "", {550.0}}}});
    fixture::writeMovie(folder / "elsewhere" / "clip.mov", {true, 0.3, {{Codec::aac, 1, 44100, "", {660.0}}}});
    const std::string out = (folder / "out").string();
    // Spelled with a dot and a trailing slash: compared once both are made plain.
    const std::string root = (folder / "." / "arch").string() + "/";

    const CliRun run = runCli({"--json", "-o", out, "--relative-to", root, (folder / "arch/a/b/clip.mov").string(),
                               (folder / "arch/top.mov").string(), (folder / "elsewhere/clip.mov").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto results = nlohmann::json::parse(run.out)["results"];
    EXPECT_EQ(results[0]["output"], (folder / "out/a/b/clip.m4a").string());
    EXPECT_EQ(results[1]["output"], (folder / "out/top.m4a").string());
    EXPECT_EQ(results[2]["reason"], "outside-root");
    EXPECT_EQ(results[2]["retryable"], false);
    EXPECT_NEAR(toneOf(folder / "out/a/b/clip.m4a"), 440, 5);
    EXPECT_EQ(names(folder / "out"), (std::vector<std::string>{"a", "top.m4a"}));

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--relative-to", root, (folder / "arch/top.mov").string()},
          std::vector<std::string>{"-o", out, "--relative-to", (folder / "arch/top.mov").string(),
                                   (folder / "arch/top.mov").string()},
          std::vector<std::string>{"-o", out, "--relative-to", (folder / "missing").string(),
                                   (folder / "arch/top.mov").string()}}) {
        const CliRun usage = runCli(wrong);
        EXPECT_EQ(usage.exitCode, 2) << usage.err;
        EXPECT_EQ(usage.out, "");
    }
}

// A scheduler retries on 75 and gives up on 1: a damaged video is its own
// fault, a full disk the machine's, and the machine's wins when both happen.
TEST(ExitStatus, TellsARetryFromALostCause)
{
    TempFolder folder;
    fixture::writeMovie(folder / "good.mov", {true, 2.0, {{Codec::aac, 2, 44100, "", {440.0, 660.0}}}});
    std::ofstream(folder / "damaged.mp4") << std::string(4096, 'x');
    TmpfsMount disk(folder / "disk", "size=16k");
    const std::string good = (folder / "good.mov").string(), damaged = (folder / "damaged.mp4").string();
    const std::string roomy = (folder / "").parent_path().string();

    const struct {
        const char* name;
        std::vector<std::string> files;
        bool fullDisk;
        int exitCode;
        std::vector<bool> retryable;
    } cases[] = {
        {"damaged", {damaged, good}, false, 1, {false, false}},
        {"full disk", {good}, true, 75, {true}},
        {"both", {damaged, good}, true, 75, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fullDisk && !disk.ok()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": mounting a tmpfs failed (" << disk.error()
                      << "); this needs root\n";
            continue;
        }
        std::vector<std::string> args{"--json-lines", "-f", "wav", "-o", c.fullDisk ? disk.path().string() : roomy};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const auto lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), c.files.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto result = nlohmann::json::parse(lines[i]);
            EXPECT_EQ(result["retryable"], c.retryable[i]) << lines[i];
            EXPECT_TRUE(result["elapsed"].is_number()) << lines[i];
        }
        if (c.fullDisk) {
            EXPECT_EQ(names(disk.path()), std::vector<std::string>{});
        }
    }
}

// Inspection says a folder is a folder, as extraction does.
TEST(InspectFolder, IsAFolderWhateverItsName)
{
    TempFolder folder;
    fs::create_directories(folder / "videos.mp4");
    fs::create_directories(folder / "plain");
    for (const char* name : {"videos.mp4", "plain"}) {
        const CliRun run = runCli({"--inspect", "--json", (folder / name).string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(nlohmann::json::parse(run.out)["files"][0]["reason"], "is-folder") << name;
    }
}
