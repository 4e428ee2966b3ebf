#pragma once

#include <string>
#include <vector>

// The names in a list of files: "-" for standard input, else the list's path.
// One name a line or, with nulSeparated, NUL-separated as find -print0 writes
// them, so that a name may hold any byte but NUL. Names are kept byte for
// byte; empty entries are left out. Throws std::system_error when the list
// can't be read.
std::vector<std::string> readFileList(const std::string& list, bool nulSeparated);
