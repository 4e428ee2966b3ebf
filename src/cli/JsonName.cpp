/*
 * Puts names of arbitrary bytes into JSON text, with base64 beside a name that had to be altered.
 */
#include "JsonName.h"

#include "Utf8.h"

#include <cstdint>

namespace {

std::string base64(std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // A short last group is padded: the single byte 0x4D becomes 0x4D0000, whose first two
    // sextets, 19 and 16, give "TQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        if (left > 1)
            group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        if (left > 2)
            group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out.push_back(digits[(group >> 18) & 63]);
        out.push_back(digits[(group >> 12) & 63]);
        out.push_back(left > 1 ? digits[(group >> 6) & 63] : '=');
        out.push_back(left > 2 ? digits[group & 63] : '=');
    }
    return out;
}

} // namespace

void putName(nlohmann::ordered_json& entry, const std::string& key, std::string_view bytes)
{
    std::string text = validUtf8(bytes);
    // A name that itself holds a valid U+FFFD compares equal, so the extra key, not that
    // character, marks an altered name.
    const bool lossless = text == bytes;
    entry[key] = std::move(text);
    if (!lossless)
        entry[key + "_bytes"] = base64(bytes);
}

std::string jsonLine(const nlohmann::ordered_json& value)
{
    // Indent -1 adds no line breaks, and those within strings are escaped.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
