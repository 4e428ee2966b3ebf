#pragma once

#include "LoudnessReport.h"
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
    // The file that already held this video's own audio (by its source
    // record) when the job was skipped, left as it was.
    std::optional<std::filesystem::path> existing;
    // Seconds of audio in the file saved or found, as its header states them.
    std::optional<double> seconds;
    // Seconds the job took, from its start to its result.
    double elapsed = 0;
    // Something the user should know of a saved file, such as a name that
    // couldn't be replaced.
    std::optional<std::string> notice;
    // With a loudness target: what the source measured and what was done to it.
    std::optional<LoudnessReport> loudness;

private:
    Uuid id_;
    std::string source_;
};
