#pragma once

#include "CliOptions.h"

#include <iosfwd>
#include <stop_token>

// --inspect: one entry per file in the order given, as text, JSON lines or one
// JSON document. A stop request (SIGINT, SIGTERM) ends the run at once: every
// file not inspected yet is still listed, as stopped. Returns 0 when every file
// could be queued for extraction, 1 otherwise or when standard output couldn't
// be written.
int runInspect(const CliOptions& options, std::ostream& out, std::stop_token stop);
