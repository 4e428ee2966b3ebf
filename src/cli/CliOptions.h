#pragma once

#include "AudioSettings.h"
#include "NamingPolicy.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the user asked for on the command line, already checked.
struct CliOptions {
    // The FILE arguments, as given.
    std::vector<std::string> files;
    // The --files-from lists, whose names come after the files (see InputList).
    std::vector<std::string> lists;
    bool nulSeparated = false;
    AudioSettings settings;
    std::int64_t track = 0; // zero-based
    std::optional<std::filesystem::path> output;
    // With output: each audio file at its video's path under this folder (absolute).
    std::optional<std::filesystem::path> relativeTo;
    NamingPolicy naming = NamingPolicy::nextFreeName;
    int jobs = 1;
    int threads = 0; // per file; 0: every core this process may use
    bool inspect = false;
    bool json = false;
    bool jsonLines = false;
    bool quiet = false;
    bool verbose = false;
};

// The outcome of parsing: options to run with, or an exit code after help,
// version or a usage error has been printed.
struct CliParse {
    std::optional<CliOptions> options;
    int exitCode = 0;
};

// Prints help and version on standard output (exit code 1 when it can't be
// written), and usage errors and warnings (a setting that doesn't apply) on
// standard error. The --files-from lists are read by the run (InputList).
CliParse parseCommandLine(int argc, char** argv);

// Prints a usage error, "tovoextract-cli: message (see --help)", on standard
// error and returns its exit code.
int usageFailure(const std::string& message);
