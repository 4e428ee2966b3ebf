#pragma once

#include <filesystem>
#include <string>

namespace fixture {

// The name FFmpeg must be given for a local file. The explicit "file:" scheme
// stops FFmpeg from reading a prefix such as "a:" or "http:" in a test's file
// name as a protocol; the file protocol passes the remaining bytes to open()
// untouched, so spaces and non-UTF-8 names survive too.
std::string fileUrl(const std::filesystem::path& path);

} // namespace fixture
