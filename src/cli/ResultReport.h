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

// What an extraction prints. Standard output has results only: each file's as
// soon as it and every file before it are done, so that lines keep the input
// order, as a line of text (the audio file's path), one JSON object a line, or
// one JSON document at the end (which holds every result until then: a
// document is whole only once the last input is known). Inputs are read as
// the run goes, and each is forgotten once printed, so that text and JSON
// lines keep memory flat in the list's length. Standard error has what went wrong, as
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

    ResultReport(Format format, bool verbose, ProgressLine& line, std::ostream& out);
    ResultReport(const ResultReport&) = delete;
    ResultReport& operator=(const ResultReport&) = delete;

    // The next input, as the user spelled it (given) and absolute (path);
    // returns its position, counted from 0.
    std::size_t read(std::string given, std::filesystem::path path);
    // The result of the input at that position; once per input read.
    void add(std::size_t input, const AudioResult& result);
    // How many inputs were read.
    std::size_t inputs() const;
    // Every input read without a result was interrupted: prints what is left and,
    // for Format::json, the document. Call once, after the last add.
    void finish();

    Counts counts() const;
    // Whether standard output refused a write, which scripts must hear of.
    bool outputFailed() const;

private:
    // An input read and not printed yet.
    struct Unprinted {
        std::string given;
        std::filesystem::path path;
        std::optional<AudioResult> result;
    };

    void print(Unprinted& input);
    nlohmann::ordered_json entry(const Unprinted& input, Status status) const;
    void writeOut(const std::string& text);

    const Format format_;
    const bool verbose_;
    ProgressLine& line_;
    std::ostream& out_;

    mutable std::mutex mutex_;
    // By position, from the first not printed: those at work, and those that
    // finished before an earlier one.
    std::map<std::size_t, Unprinted> unprinted_;
    std::size_t inputs_ = 0;
    std::size_t printed_ = 0;
    Counts counts_;
    // For Format::json, the results printed so far, comma-separated: the
    // document is whole only once the last input is known.
    std::string results_;
    bool outputFailed_ = false;
};
