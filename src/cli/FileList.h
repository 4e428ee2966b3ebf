#pragma once

#include <stop_token>
#include <string>
#include <vector>

// How reading a list of files ended.
enum class FileListEnd {
    complete,
    // A stop request came first; the names read so far were added.
    stopped,
    // A list of lines held a NUL byte: it is NUL-separated, and nothing was added from it.
    holdsNul,
};

// Adds to names the names in a list of files: "-" for standard input, else
// the list's path. One name a line (a CR before the line end is the line end's,
// as Windows writes it) or, with nulSeparated, NUL-separated as find -print0
// writes them, so that a name may hold any byte but NUL. Names are kept byte
// for byte; empty entries are left out. A list that never ends (a pipe whose
// writer waits) gives way to a stop request. Throws std::system_error when
// the list can't be read.
FileListEnd readFileList(const std::string& list, bool nulSeparated, std::vector<std::string>& names,
                         std::stop_token stop);
