#pragma once

#include <iosfwd>
#include <string_view>

// Writes text to out and flushes it, so that a script reading along has each
// result at once. False when out can't take it (a full disk, a closed file);
// the first time, that is said on standard error, and later writes are dropped.
bool writeResult(std::ostream& out, std::string_view text);
