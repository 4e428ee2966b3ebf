#pragma once

#include "CliOptions.h"

#include <iosfwd>

// Extracts every file: inspects it, converts it (up to options.jobs at once)
// and prints one result per file reached, as text or one JSON document.
// Returns 0 when every file was saved, 1 when any failed or was skipped,
// 130 when interrupted.
int runExtract(const CliOptions& options, std::ostream& out);
