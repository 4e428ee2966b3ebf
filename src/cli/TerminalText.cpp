#include "TerminalText.h"

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

bool onTerminal(int fd)
{
    // Asked once per stream: a batch prints thousands of names.
    static const bool out = ::isatty(STDOUT_FILENO) == 1;
    static const bool err = ::isatty(STDERR_FILENO) == 1;
    return fd == STDOUT_FILENO ? out : fd == STDERR_FILENO ? err : ::isatty(fd) == 1;
}

} // namespace

std::string escapedControls(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        char escape[8];
        if (byte == '\r' || byte == '\n' || byte == '\t') {
            out += byte == '\r' ? "\\r" : byte == '\n' ? "\\n" : "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else if (byte == 0xC2 && i + 1 < bytes.size() && static_cast<std::uint8_t>(bytes[i + 1]) >= 0x80
                   && static_cast<std::uint8_t>(bytes[i + 1]) <= 0x9F) {
            // U+0080 to U+009F in UTF-8: the C1 controls, CSI among them.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<std::uint8_t>(bytes[++i]));
            out += escape;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::string printedName(std::string_view bytes, int fd)
{
    return onTerminal(fd) ? escapedControls(bytes) : std::string(bytes);
}
