#pragma once

#include "AudioResult.h"
#include "ProgressLine.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What an extraction prints. Standard output has results only: each file's as
// soon as it and every file before it are done, so that lines keep the input
// order, as a line of text (the audio file's path), one JSON object a line, or
// one JSON document at the end. Standard error has what went wrong, as
// "tovoextract-cli: PATH: reason" with the path as the user gave it. Safe to
// call from any thread.
class ResultReport {
public:
    enum class Format { text, json, jsonLines };
    enum class Status { saved, failed, skipped, interrupted };

    struct Counts {
        int saved = 0;
        int failed = 0;
        int skipped = 0;
        int interrupted = 0;
        // Of the failed, those that failed for the machine, not the video.
        int retryable = 0;
    };

    // given: each input as the user spelled it; paths: the same, absolute.
    ResultReport(const std::vector<std::string>& given, const std::vector<std::filesystem::path>& paths,
                 Format format, bool verbose, ProgressLine& line, std::ostream& out);
    ResultReport(const ResultReport&) = delete;
    ResultReport& operator=(const ResultReport&) = delete;

    // The result of the input at that position; once per input.
    void add(std::size_t input, const AudioResult& result);
    // Every input without a result was interrupted: prints what is left and,
    // for Format::json, the document. Call once, after the last add.
    void finish();

    Counts counts() const;
    // Whether standard output refused a write, which scripts must hear of.
    bool outputFailed() const;

private:
    void print(std::size_t input);
    nlohmann::ordered_json entry(std::size_t input, Status status, const AudioResult* result) const;
    void writeOut(const std::string& text);

    const std::vector<std::string>& given_;
    const std::vector<std::filesystem::path>& paths_;
    const Format format_;
    const bool verbose_;
    ProgressLine& line_;
    std::ostream& out_;

    mutable std::mutex mutex_;
    // Results not printed yet, by input: those that finished before an earlier one.
    std::map<std::size_t, AudioResult> waiting_;
    const std::size_t inputs_;
    std::size_t printed_ = 0;
    Counts counts_;
    nlohmann::ordered_json document_ = nlohmann::ordered_json::array();
    bool outputFailed_ = false;
};
