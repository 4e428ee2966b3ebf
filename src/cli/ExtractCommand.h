#pragma once

#include "CliOptions.h"

#include <iosfwd>
#include <stop_token>

// Extracts every file: inspects it, converts it (up to options.jobs at once)
// and prints each file's result as it is done, in input order (ResultReport).
// A stop request (SIGINT, SIGTERM) ends the run at once, with every input
// reported. Returns 0 when every file was saved or skipped, and 1 when any
// failed, was stopped, or standard output couldn't be written.
int runExtract(const CliOptions& options, std::ostream& out, std::stop_token stop);
