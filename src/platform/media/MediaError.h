#pragma once

#include <stdexcept>
#include <string>

namespace media {

// A failure of a media operation. what() is a short plain-language sentence for
// the user; detail() carries the underlying library or system text for diagnostics.
class MediaError : public std::runtime_error {
public:
    enum class Reason { missing, permission, notRegular, folder, empty, damaged, readFailed, noMemory, cancelled,
                        diskFull, folderMissing, readOnly, writeFailed, other };

    MediaError(Reason reason, const std::string& message, std::string detail = {})
        : std::runtime_error(message), reason_(reason), detail_(std::move(detail))
    {
    }

    Reason reason() const { return reason_; }
    const std::string& detail() const { return detail_; }

private:
    Reason reason_;
    std::string detail_;
};

} // namespace media
