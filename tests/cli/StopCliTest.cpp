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
// still being written when the signal comes), the short "a" and "b", and
// "gone", which isn't there.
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
    {"InterruptedInText", SIGINT, {"-f", "wav"}, {"a", "gone", "long", "b"}, "a.wav", Report::text, 130,
     {"saved", "failed", "interrupted", "interrupted"}},
    {"InterruptedWithTwoJobs", SIGINT, {"-f", "wav", "-j", "2"}, {"long", "a", "b"}, nullptr, Report::json, 130,
     {"interrupted", "?", "?"}},
    {"TerminatedWhileReplacing", SIGTERM, {"-f", "wav", "--overwrite"}, {"long"}, nullptr, Report::json, 143,
     {"interrupted"}, "long.wav"},
    {"KilledWav", SIGKILL, {"-f", "wav"}, {"long"}, nullptr, Report::json, 128 + SIGKILL, {}},
    {"KilledM4a", SIGKILL, {"-f", "m4a"}, {"long"}, nullptr, Report::json, 128 + SIGKILL, {}},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// The videos of a signal table, made once for its rows.
template <typename Case>
class SignalTable : public testing::TestWithParam<Case> {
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

using StoppedMidBatch = SignalTable<StopCase>;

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
        // Failed files count as not extracted too.
        const auto notSaved = std::count_if(c.statuses.begin(), c.statuses.end(), [](auto& s) { return s != "saved"; });
        EXPECT_NE(run.err.find("tovoextract-cli: stopped; " + std::to_string(notSaved) + " of "
                               + std::to_string(c.inputs.size()) + " files weren’t extracted\n"),
                  std::string::npos)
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
        if (status == "failed") {
            continue;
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

namespace {

// A signal as soon as the tool takes signals at all: before its first file,
// or while it still reads a list. Inputs are videos of StoppedMidBatch's.
struct StartCase {
    const char* name;
    int signal;
    std::vector<std::string> args;
    // Names on standard input, which then stays open: a list still being written.
    std::vector<std::string> listed;
    bool interruptIgnored;
    int exitCode;
    // Each input's status; "?" for either saved or interrupted.
    std::vector<std::string> statuses;
};

const StartCase startCases[] = {
    // The list's names start as they are read, so they may be done by the signal.
    {"InterruptedWhileTheListIsRead", SIGINT, {"--files-from", "-"}, {"a", "b"}, false, 130, {"?", "?"}},
    {"TerminatedAtOnce", SIGTERM, {"a", "b"}, {}, false, 143, {"?", "interrupted"}},
    {"InspectionInterruptedAtOnce", SIGINT, {"--inspect", "a", "b"}, {}, false, 130, {"?", "?"}},
    {"InspectionInterruptedWhileTheListIsRead", SIGINT, {"--inspect", "--files-from", "-"}, {"a", "b"}, false, 130,
     {"?", "?"}},
    // SIGINT ignored by whoever started the tool stays ignored; SIGTERM still stops it.
    {"InterruptIgnoredFromTheStart", SIGINT, {"a", "b"}, {}, true, 0, {"saved", "saved"}},
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

using StoppedAtStart = SignalTable<StartCase>;

} // namespace

TEST_P(StoppedAtStart, ReportsEveryInputRead)
{
    const StartCase& c = GetParam();
    TempFolder out;
    const bool inspect = c.args.front() == "--inspect";
    std::vector<std::string> args{"--json"};
    if (!inspect)
        args.insert(args.end(), {"-o", out.path().string()});
    std::vector<std::string> inputs;
    for (const std::string& arg : c.args)
        args.push_back(arg == "a" || arg == "b" ? (*videos_ / (arg + ".mov")).string() : arg);
    std::string list;
    for (const std::string& name : c.listed)
        list += (*videos_ / (name + ".mov")).string() + "\n";
    for (const std::string& arg : c.args)
        if (arg == "a" || arg == "b")
            inputs.push_back(arg);
    inputs.insert(inputs.end(), c.listed.begin(), c.listed.end());

    CliProcess process(args, CliSetup{.input = list, .inputStaysOpen = !c.listed.empty(),
                                      .interruptIgnored = c.interruptIgnored});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!process.takesSignals() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(process.takesSignals()) << "never took signals";
    // The list's names must have been read before the signal for the report to hold them.
    if (!c.listed.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    process.signal(c.signal);
    // Closing the list (as finish does) before the tool has taken the signal
    // would let the list end on its own first.
    if (!c.listed.empty()) {
        while (process.signalPending(c.signal) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CliRun run = process.finish(std::chrono::seconds(20));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const auto doc = nlohmann::json::parse(run.out);
    const auto& entries = doc[inspect ? "files" : "results"];
    ASSERT_EQ(entries.size(), inputs.size()) << run.out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(entries[i]["path"], (*videos_ / (inputs[i] + ".mov")).string());
        const bool stopped = entries[i]["reason"] == "cancelled";
        if (c.statuses[i] != "?") {
            EXPECT_EQ(stopped, c.statuses[i] == "interrupted") << entries[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedAtStart, testing::ValuesIn(startCases),
                         [](const auto& info) { return std::string(info.param.name); });
