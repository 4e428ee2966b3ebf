#include "CliFiles.h"
#include "CliRun.h"

#include "../engine/TempFolder.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <thread>

using fixture::Codec;

namespace {

enum class Report { text, json, jsonLines };

// A signal at a moment of a batch. Inputs are "long" (90 s of 6-channel PCM,
// still being written when the signal comes) and the short "a" and "b".
struct StopCase {
    const char* name;
    int signal;
    std::vector<std::string> options;
    std::vector<std::string> inputs;
    // The signal comes once this input's output exists (and the long one is being written).
    const char* after;
    Report report;
    int exitCode;
    // Each input's status; "?" where either saved or interrupted is right,
    // because files converted side by side may finish before the signal.
    std::vector<std::string> statuses;
    // An output there before the run, which must survive it unchanged.
    const char* existing = nullptr;
};

const StopCase stopCases[] = {
    {"InterruptedWhileTheFirstIsWritten", SIGINT, {"-f", "wav"}, {"long", "a"}, nullptr, Report::json, 130,
     {"interrupted", "interrupted"}},
    {"TerminatedWhileTheFirstIsWritten", SIGTERM, {"-f", "wav"}, {"long", "a"}, nullptr, Report::json, 143,
     {"interrupted", "interrupted"}},
    {"TerminatedBetweenSavedFiles", SIGTERM, {"-f", "m4a"}, {"a", "long", "b"}, "a.m4a", Report::json, 143,
     {"saved", "interrupted", "interrupted"}},
    {"InterruptedWithJsonLines", SIGINT, {"-f", "wav"}, {"a", "long", "b"}, "a.wav", Report::jsonLines, 130,
     {"saved", "interrupted", "interrupted"}},
    {"InterruptedInText", SIGINT, {"-f", "wav"}, {"a", "long", "b"}, "a.wav", Report::text, 130,
     {"saved", "interrupted", "interrupted"}},
    {"InterruptedWithTwoJobs", SIGINT, {"-f", "wav", "-j", "2"}, {"long", "a", "b"}, nullptr, Report::json, 130,
     {"interrupted", "?", "?"}},
    {"TerminatedWhileReplacing", SIGTERM, {"-f", "wav", "--overwrite"}, {"long"}, nullptr, Report::json, 143,
     {"interrupted"}, "long.wav"},
    {"KilledWav", SIGKILL, {"-f", "wav"}, {"long"}, nullptr, Report::json, 128 + SIGKILL, {}},
    {"KilledM4a", SIGKILL, {"-f", "m4a"}, {"long"}, nullptr, Report::json, 128 + SIGKILL, {}},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedMidBatch : public testing::TestWithParam<StopCase> {
protected:
    static void SetUpTestSuite()
    {
        videos_ = new TempFolder;
        fixture::writeMovie(*videos_ / "long.mov", {true, 90.0, {{Codec::pcm_s16le, 6, 48000}}});
        fixture::writeMovie(*videos_ / "a.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
        fixture::writeMovie(*videos_ / "b.mov", {true, 0.5, {{Codec::aac, 1, 44100}}});
    }
    static void TearDownTestSuite() { delete videos_; }

    static inline TempFolder* videos_ = nullptr;
};

std::vector<nlohmann::json> resultsOf(const CliRun& run, Report report)
{
    std::vector<nlohmann::json> results;
    if (report == Report::json) {
        const auto doc = nlohmann::json::parse(run.out);
        for (const auto& result : doc["results"])
            results.push_back(result);
    } else {
        for (const std::string& line : linesOf(run.out))
            results.push_back(nlohmann::json::parse(line));
    }
    return results;
}

} // namespace

// SIGINT and SIGTERM stop at once, with every input reported and their own
// exit codes; SIGKILL (or a crash, or a power cut) is not handled and must
// leave nothing either: an output has no name until it is complete.
TEST_P(StoppedMidBatch, ReportsEveryInputAndLeavesNothingBehind)
{
    const StopCase& c = GetParam();
    TempFolder staging;
    TempFolder folder;
    const std::filesystem::path out = folder / "out";
    std::filesystem::create_directory(out);
    if (c.existing)
        std::ofstream(out / c.existing) << "the earlier audio";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-r", "44100", "-b", "24", "-o", out.string()});
    if (c.report == Report::json)
        args.push_back("--json");
    if (c.report == Report::jsonLines)
        args.push_back("--json-lines");
    for (const std::string& input : c.inputs)
        args.push_back((*videos_ / (input + ".mov")).string());

    CliProcess process(args, CliSetup{.env = {"TMPDIR=" + staging.path().string()}});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto ready = [&] {
        return process.holdsFileIn(out) && (!c.after || std::filesystem::exists(out / c.after));
    };
    bool there = false;
    while (!(there = ready()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(there) << "the conversion never got there";
    process.signal(c.signal);
    CliRun run = process.finish(std::chrono::seconds(20));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(names(staging.path()), std::vector<std::string>{});
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"out"});

    // What is in the folder is exactly what was reported saved, and what was there before.
    std::vector<std::string> expected;
    if (c.existing) {
        expected.push_back(c.existing);
        std::ifstream in(out / c.existing);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the earlier audio");
    }
    if (c.signal == SIGKILL) {
        EXPECT_EQ(names(out), expected);
        return;
    }
    if (c.report == Report::text) {
        EXPECT_EQ(linesOf(run.out), std::vector<std::string>{(out / "a.wav").string()});
        EXPECT_NE(run.err.find("tovoextract-cli: stopped; 2 of 3 files weren’t extracted\n"), std::string::npos)
            << run.err;
        return;
    }
    const std::vector<nlohmann::json> results = resultsOf(run, c.report);
    ASSERT_EQ(results.size(), c.inputs.size()) << run.out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(c.inputs[i]);
        const std::string status = results[i]["status"];
        EXPECT_EQ(results[i]["path"], (*videos_ / (c.inputs[i] + ".mov")).string());
        if (c.statuses[i] != "?") {
            EXPECT_EQ(status, c.statuses[i]);
        }
        if (status == "saved") {
            expected.push_back(std::filesystem::path(results[i]["output"].get<std::string>()).filename());
        } else {
            EXPECT_EQ(status, "interrupted");
            EXPECT_TRUE(results[i]["output"].is_null());
            EXPECT_EQ(results[i]["reason"], "cancelled");
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(out), expected);
    if (c.report == Report::json) {
        auto doc = nlohmann::json::parse(run.out);
        EXPECT_EQ(doc["saved"].get<std::size_t>() + doc["interrupted"].get<std::size_t>(), c.inputs.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedMidBatch, testing::ValuesIn(stopCases),
                         [](const auto& info) { return std::string(info.param.name); });
