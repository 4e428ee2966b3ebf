#pragma once

#include <string>
#include <string_view>

// Text that is valid UTF-8: every byte sequence that isn't becomes U+FFFD.
// File names on Linux are bytes; this is how the command line shows them.
std::string validUtf8(std::string_view bytes);
