#include "ActivationToken.h"

#include <cstdlib>

namespace desktop {

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

ActivationToken ActivationToken::fromEnvironment()
{
    return {variable("XDG_ACTIVATION_TOKEN"), variable("DESKTOP_STARTUP_ID")};
}

} // namespace desktop
