#pragma once

#include "Uuid.h"

#include <filesystem>
#include <optional>
#include <string>

// The outcome of one job in a batch: output on success, issue on failure.
class AudioResult {
public:
    explicit AudioResult(std::string source, std::optional<std::filesystem::path> output = std::nullopt,
                         std::optional<std::string> issue = std::nullopt)
        : output(std::move(output)), issue(std::move(issue)), id_(Uuid::random()), source_(std::move(source))
    {
    }

    const Uuid& id() const { return id_; }
    // The video's file name, extension included.
    const std::string& source() const { return source_; }

    std::optional<std::filesystem::path> output;
    std::optional<std::string> issue;

private:
    Uuid id_;
    std::string source_;
};
