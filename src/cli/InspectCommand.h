#pragma once

#include "CliOptions.h"

#include <iosfwd>

// --inspect: one entry per file in the order given, as text, JSON lines or one
// JSON document. Returns 0 when every file could be queued for extraction, 1
// otherwise or when standard output couldn't be written.
int runInspect(const CliOptions& options, std::ostream& out);
