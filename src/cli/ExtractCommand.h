#pragma once

#include "CliOptions.h"

#include <iosfwd>

// Extracts every file: inspects it, converts it (up to options.jobs at once)
// and prints each file's result as it is done, in input order (ResultReport).
// Returns 0 when every file was saved or skipped, 1 when any failed or
// standard output couldn't be written, and 128 plus the signal's number
// (130, 143) when interrupted by SIGINT or SIGTERM.
int runExtract(const CliOptions& options, std::ostream& out);
