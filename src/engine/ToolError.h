#pragma once

#include <exception>
#include <string>

// A failure that reaches the user; what() is exactly the plain-language message.
class ToolError : public std::exception {
public:
    explicit ToolError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Thrown when the caller's stop token asked the work to stop. Front ends
// recognise it and show nothing; it is never a job's issue.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};
