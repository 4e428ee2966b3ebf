#pragma once

#include "platform/media/FailureReason.h"

#include <exception>
#include <string>

// What a failed step tells the user and a script: the sentence, its reason,
// and the underlying library or system text for diagnostics only.
struct FailureDescription {
    std::string message;
    media::FailureReason reason = media::FailureReason::other;
    std::string detail;
};

// The one translation of anything a step threw into words for the user. Our
// own errors keep their sentences; the C++ library's texts ("std::bad_alloc")
// never reach a user and become a plain sentence, the text kept as detail.
FailureDescription describeFailure(const std::exception_ptr& failure);
