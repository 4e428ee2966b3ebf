#include "CliFiles.h"
#include "CliRun.h"

#include "../engine/TempFolder.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sys/stat.h>

using fixture::Codec;

namespace {

// a/clip.mov, b/clip.mov and other.mov, each with its own tone, into one folder.
const std::map<std::string, double> tones{{"a/clip.mov", 400}, {"b/clip.mov", 700}, {"other.mov", 1000}};

class Videos {
public:
    Videos()
    {
        std::filesystem::create_directories(folder_ / "a");
        std::filesystem::create_directories(folder_ / "b");
        std::filesystem::create_directories(folder_ / "out");
        for (const auto& [name, tone] : tones)
            fixture::writeMovie(folder_ / name, {true, 0.5, {{Codec::aac, 1, 44100, "", {tone}}}});
    }

    std::filesystem::path out() const { return folder_ / "out"; }

    CliRun extract(const std::vector<std::string>& options) const
    {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--json", "-o", out().string()});
        for (const auto& [name, tone] : tones)
            args.push_back((folder_ / name).string());
        return runCli(args);
    }

private:
    TempFolder folder_;
};

ino_t inode(const std::filesystem::path& file)
{
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A second run over the outputs of a first one, "clip 2.m4a" deleted meanwhile.
struct RerunCase {
    const char* name;
    std::vector<std::string> options;
    // Of a/clip.mov, b/clip.mov and other.mov.
    std::vector<std::string> statuses;
    std::vector<std::string> outputs;
    // The folder afterwards: each file and the video whose tone it holds.
    std::map<std::string, std::string> folder;
    // Files the second run left exactly as the first made them.
    std::vector<std::string> kept;
    // What b/clip.mov is told on standard error besides a skip.
    const char* warning = nullptr;
};

const RerunCase rerunCases[] = {
    {"NextFreeName", {}, {"saved", "saved", "saved"}, {"clip 2.m4a", "clip 3.m4a", "other 2.m4a"},
     {{"clip.m4a", "a/clip.mov"}, {"clip 2.m4a", "a/clip.mov"}, {"clip 3.m4a", "b/clip.mov"},
      {"other.m4a", "other.mov"}, {"other 2.m4a", "other.mov"}},
     {"clip.m4a", "other.m4a"}},
    {"SkipExisting", {"--skip-existing"}, {"skipped", "saved", "skipped"}, {"clip.m4a", "clip 2.m4a", "other.m4a"},
     {{"clip.m4a", "a/clip.mov"}, {"clip 2.m4a", "b/clip.mov"}, {"other.m4a", "other.mov"}},
     {"clip.m4a", "other.m4a"}},
    {"Overwrite", {"--overwrite"}, {"saved", "saved", "saved"}, {"clip.m4a", "clip 2.m4a", "other.m4a"},
     {{"clip.m4a", "a/clip.mov"}, {"clip 2.m4a", "b/clip.mov"}, {"other.m4a", "other.mov"}}, {},
     "warning: “clip.m4a” holds another file, so this audio was saved as “clip 2.m4a”."},
};

struct RerunRow {
    RerunCase policy;
    int jobs;
    // The AAC copied as it is, which names its file by a path of its own.
    bool original = false;
};

void PrintTo(const RerunRow& row, std::ostream* os)
{
    *os << row.policy.name << " with " << row.jobs << " jobs" << (row.original ? ", Original" : "");
}

class Rerun : public testing::TestWithParam<RerunRow> {};

} // namespace

// Output names go by input order whatever finishes first, so each policy does
// the same with one job or two, and a skipped or replaced name is the one that
// video was given the first time.
TEST_P(Rerun, EachPolicyKeepsEveryVideoAtItsName)
{
    const RerunCase& c = GetParam().policy;
    const std::string jobs = std::to_string(GetParam().jobs);
    const std::vector<std::string> quality =
        GetParam().original ? std::vector<std::string>{"-q", "original"} : std::vector<std::string>{};
    Videos videos;
    std::vector<std::string> firstOptions = quality;
    firstOptions.insert(firstOptions.end(), {"-j", jobs});
    CliRun first = videos.extract(firstOptions);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(names(videos.out()), (std::vector<std::string>{"clip 2.m4a", "clip.m4a", "other.m4a"}));
    std::filesystem::remove(videos.out() / "clip 2.m4a");
    std::map<std::string, ino_t> before;
    for (const std::string& name : names(videos.out()))
        before[name] = inode(videos.out() / name);

    std::vector<std::string> options = c.options;
    options.insert(options.end(), firstOptions.begin(), firstOptions.end());
    CliRun run = videos.extract(options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto doc = nlohmann::json::parse(run.out);
    std::vector<std::string> statuses, outputs;
    for (const auto& result : doc["results"]) {
        statuses.push_back(result["status"]);
        outputs.push_back(std::filesystem::path(result["output"].get<std::string>()).filename());
    }
    EXPECT_EQ(statuses, c.statuses);
    // A skipped video's output is the file already there.
    EXPECT_EQ(outputs, c.outputs);
    std::string skips;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const std::string prefix = "tovoextract-cli: " + doc["results"][i]["path"].get<std::string>() + ": ";
        if (statuses[i] == "skipped")
            skips += prefix + "Skipped: its audio file already exists.\n";
        if (i == 1 && c.warning)
            skips += prefix + c.warning + "\n";
    }
    EXPECT_EQ(run.err, skips);

    // Nothing else there: no hidden file from a replacement either.
    std::vector<std::string> expected;
    for (const auto& [name, video] : c.folder)
        expected.push_back(name);
    EXPECT_EQ(names(videos.out()), expected);
    for (const auto& [name, video] : c.folder)
        EXPECT_NEAR(toneOf(videos.out() / name), tones.at(video), 5) << name;
    for (const auto& [name, number] : before) {
        const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
        EXPECT_EQ(inode(videos.out() / name) == number, kept) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, Rerun,
                         testing::Values(RerunRow{rerunCases[0], 1}, RerunRow{rerunCases[1], 1},
                                         RerunRow{rerunCases[2], 1}, RerunRow{rerunCases[0], 2},
                                         RerunRow{rerunCases[1], 2}, RerunRow{rerunCases[2], 2},
                                         RerunRow{rerunCases[0], 1, true}, RerunRow{rerunCases[1], 1, true},
                                         RerunRow{rerunCases[2], 1, true}),
                         [](const auto& info) {
                             return std::string(info.param.policy.name) + std::to_string(info.param.jobs) + "Jobs"
                                    + (info.param.original ? "Original" : "");
                         });

// Same-named videos, a name that another's number gives ("clip 2.mov") and
// names not shared, four at once and each finishing in its own time: every run
// into an empty folder, and every --overwrite run after it, maps each video to
// the same name.
TEST(SameNames, UnderJobsMapToOneNameEveryRun)
{
    TempFolder folder;
    std::vector<std::string> inputs;
    std::map<std::string, double> toneOfInput;
    for (int i = 0; i < 5; ++i) {
        const std::string name = i == 3 ? "clip 2.mov" : i == 4 ? "other.mov" : "clip.mov";
        const auto dir = folder / ("d" + std::to_string(i));
        std::filesystem::create_directory(dir);
        // The earlier ones are the longer ones, so later ones finish first.
        fixture::writeMovie(dir / name, {true, 2.5 - 0.5 * i, {{Codec::aac, 1, 44100, "", {300.0 + 150 * i}}}});
        inputs.push_back((dir / name).string());
        toneOfInput[inputs.back()] = 300.0 + 150 * i;
    }
    std::optional<std::map<std::string, std::string>> mapping;
    for (const char* policy : {"", "", "--overwrite", "--overwrite"}) {
        SCOPED_TRACE(std::string("run ") + policy);
        const auto out = folder / "out";
        if (*policy == '\0')
            std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::vector<std::string> args{"--json", "-j", "4", "-o", out.string()};
        if (*policy != '\0')
            args.push_back(policy);
        args.insert(args.end(), inputs.begin(), inputs.end());
        CliRun run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::map<std::string, std::string> now;
        for (const auto& result : nlohmann::json::parse(run.out)["results"].get<std::vector<nlohmann::json>>()) {
            const std::string output = result["output"];
            now[result["path"]] = std::filesystem::path(output).filename();
            EXPECT_NEAR(toneOf(output), toneOfInput.at(result["path"]), 5) << output;
        }
        EXPECT_EQ(names(out).size(), inputs.size());
        if (mapping) {
            EXPECT_EQ(now, *mapping);
        }
        mapping = now;
    }
    EXPECT_EQ(mapping->at(inputs[0]), "clip.m4a");
    EXPECT_EQ(mapping->at(inputs[1]), "clip 2.m4a");
    EXPECT_EQ(mapping->at(inputs[2]), "clip 3.m4a");
    EXPECT_EQ(mapping->at(inputs[3]), "clip 2 2.m4a");
}
