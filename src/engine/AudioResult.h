#pragma once

#include "Uuid.h"
#include "platform/media/FailureReason.h"

#include <filesystem>
#include <optional>
#include <string>

// The outcome of one job in a batch: output on success, issue on failure, with
// its reason and the underlying library text (for diagnostics only). A job
// skipped because its output name was taken (NamingPolicy::skipExisting) has
// the issue and reason FailureReason::outputExists, and existing set.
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
    std::optional<media::FailureReason> reason;
    std::string detail;
    // What already held the output name of a skipped job, left as it was.
    std::optional<std::filesystem::path> existing;

private:
    Uuid id_;
    std::string source_;
};
