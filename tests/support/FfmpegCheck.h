#pragma once

#include <string>
#include <string_view>

namespace fixture {

std::string ffmpegErrorText(int code);

// Fixtures must never limp on after a failed FFmpeg call: a half-built file
// would make the test under study fail for the wrong reason.
// Returns code unchanged when it is not an error.
int check(int code, std::string_view what);

[[noreturn]] void throwAllocationFailure(std::string_view what);

// For FFmpeg allocators, which report failure only as a null pointer.
template <typename T>
T* checkAllocated(T* pointer, std::string_view what)
{
    if (!pointer)
        throwAllocationFailure(what);
    return pointer;
}

} // namespace fixture
