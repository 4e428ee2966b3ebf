#include "StandardOutput.h"

#include <cerrno>
#include <iostream>
#include <system_error>

bool writeResult(std::ostream& out, std::string_view text)
{
    if (!out)
        return false;
    // The stream keeps no error code; the failed write(2) behind it leaves its errno.
    errno = 0;
    out << text;
    out.flush();
    if (out)
        return true;
    const int error = errno;
    std::cerr << "tovoextract-cli: can’t write to standard output";
    if (error != 0)
        std::cerr << ": " << std::generic_category().message(error);
    std::cerr << "\n";
    return false;
}
