#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Sets entry[key] to a file name's bytes as JSON text, which must be UTF-8:
// bytes that aren't become U+FFFD there, and then entry[key + "_bytes"] holds
// the name's own bytes in base64 as well, so that a script can still reach
// the file.
void putName(nlohmann::ordered_json& entry, const std::string& key, std::string_view bytes);

// value as one line of JSON text and its newline; any text that isn't UTF-8
// is written with U+FFFD rather than refused.
std::string jsonLine(const nlohmann::ordered_json& value);
