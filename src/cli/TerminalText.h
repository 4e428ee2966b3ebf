#pragma once

#include <string>
#include <string_view>

// A name as printed on standard output (fd 1) or error (fd 2): its own bytes
// where a script reads them and passes them on to open the file, but on a
// terminal with every control character escaped ("\r", "\n", "\t", "\x1b",
// "\u009b"), so that no name can return the cursor over itself, hide its end
// or send the terminal a command.
std::string printedName(std::string_view bytes, int fd);

// The same escaping, whatever the stream.
std::string escapedControls(std::string_view bytes);
