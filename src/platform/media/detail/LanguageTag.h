#pragma once

#include <string>
#include <string_view>

namespace media::detail {

// Turns an ISO 639-2 code as MPEG-4 stores it ("eng", "ger", "deu") into the
// form an extended language tag uses: the ISO 639-1 code where one exists
// ("en", "de"), otherwise the code as given, lower case ("haw", "und").
std::string extendedLanguageTag(std::string_view iso639);

} // namespace media::detail
