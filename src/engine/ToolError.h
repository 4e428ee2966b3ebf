#pragma once

#include "platform/media/FailureReason.h"

#include <exception>
#include <string>

// A failure that reaches the user; what() is exactly the plain-language message,
// and reason() says why in a form scripts can rely on.
class ToolError : public std::exception {
public:
    explicit ToolError(media::FailureReason reason) : ToolError(std::string(media::reasonSentence(reason)), reason) {}
    ToolError(std::string message, media::FailureReason reason) : message_(std::move(message)), reason_(reason) {}

    const std::string& message() const { return message_; }
    media::FailureReason reason() const { return reason_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    media::FailureReason reason_;
};

// Thrown when the caller's stop token asked the work to stop. Front ends
// recognise it and show nothing; it is never a job's issue.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};
