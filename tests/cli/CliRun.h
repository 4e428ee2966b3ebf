#pragma once

#include <chrono>
#include <filesystem>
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

// A running tool: start it, optionally signal it, then collect its output.
class CliProcess {
public:
    // env entries are "NAME=value" added to the tool's environment.
    explicit CliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int number) const;
    // True while the tool holds a file open in folder, such as an output it is
    // writing, whether or not that has a name yet.
    bool holdsFileIn(const std::filesystem::path& folder) const;
    CliRun finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool finished_ = false;
};

CliRun runCli(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(60));
