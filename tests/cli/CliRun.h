#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs the command-line tool as a user would and collects what it printed.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false;
};

// Where the tool runs: what it finds in its environment and on standard input,
// and where its standard output and error go when not to the test.
struct CliSetup {
    // "NAME=value" entries added to the tool's environment.
    std::vector<std::string> env{};
    // Standard input's bytes; without, /dev/null.
    std::optional<std::string> input{};
    // Standard input is a pipe that gives input's bytes and then stays open
    // until finish(): a list whose writer is still at work.
    bool inputStaysOpen = false;
    // The tool starts with SIGINT ignored, as a shell starts a script's background jobs.
    bool interruptIgnored = false;
    // Soft and hard limit of open files, as "ulimit -n" sets them.
    std::optional<int> openFileLimit{};
    // A file standard output is written to (such as /dev/full) instead of the test.
    std::optional<std::filesystem::path> outputFile{};
    // Standard error on a terminal this many columns wide (0: one that doesn't
    // say), whose output the test still collects.
    std::optional<int> terminalColumns{};
};

// A running tool: start it, optionally signal it, then collect its output.
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, const CliSetup& setup = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int number) const;
    // True once the tool takes SIGTERM as a stop request (blocks it for its watcher).
    bool takesSignals() const;
    // Whether a signal sent to the process is still waiting to be taken.
    bool signalPending(int number) const;
    // True while the tool holds a file open in folder, such as an output it is
    // writing, whether or not that has a name yet.
    bool holdsFileIn(const std::filesystem::path& folder) const;
    // Waits for the first line on standard output while the tool runs, and
    // returns it without its line end; nothing when none came in time.
    // finish() still gives all of standard output.
    std::optional<std::string> firstLine(std::chrono::milliseconds timeout);
    CliRun finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    std::string outSoFar_;
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int inputWriter_ = -1;
    bool finished_ = false;
};

CliRun runCli(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(60));
CliRun runCli(const std::vector<std::string>& args, const CliSetup& setup,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));
