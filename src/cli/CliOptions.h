#pragma once

#include <optional>
#include <string>
#include <vector>

// What the user asked for on the command line, already checked.
struct CliOptions {
    std::vector<std::string> files;
    bool inspect = false;
    bool json = false;
    bool quiet = false;
};

// The outcome of parsing: options to run with, or an exit code after help,
// version or a usage error has been printed.
struct CliParse {
    std::optional<CliOptions> options;
    int exitCode = 0;
};

CliParse parseCommandLine(int argc, char** argv);
