#pragma once

#include <chrono>
#include <string>
#include <vector>

// Runs the command-line tool as a user would and collects what it printed.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false;
};

CliRun runCli(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(60));
