#pragma once

#include <string>
#include <string_view>

// Text that is valid UTF-8: every byte sequence that isn't becomes U+FFFD.
// File names on Linux are bytes; this is how JSON and the progress line show them.
std::string validUtf8(std::string_view bytes);

// The longest start of text that fits in columns on a terminal, cut between
// characters: East Asian wide characters and emoji take two columns,
// combining marks none, anything else one. text must be valid UTF-8.
std::string cutToColumns(std::string_view text, int columns);
