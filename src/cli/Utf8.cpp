#include "Utf8.h"

#include <cstdint>

std::string validUtf8(std::string_view bytes)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t min = 0;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, min = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, min = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, min = 0x10000;
        bool valid = length > 0 && i + length <= bytes.size();
        std::uint32_t code = length == 1 ? lead : (lead & (0x7F >> length));
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8.
        if (valid && length > 1 && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append(replacement);
            ++i;
        }
    }
    return out;
}
