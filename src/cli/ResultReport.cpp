#include "ResultReport.h"

#include "JsonName.h"
#include "StandardOutput.h"
#include "TerminalText.h"
#include "Utf8.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

using Status = ResultReport::Status;

const char* statusCode(Status status)
{
    switch (status) {
    case Status::saved: return "saved";
    case Status::failed: return "failed";
    case Status::skipped: return "skipped";
    case Status::interrupted: return "interrupted";
    }
    return "failed";
}

Status statusOf(const AudioResult* result)
{
    if (!result)
        return Status::interrupted;
    if (result->existing)
        return Status::skipped;
    return result->output ? Status::saved : Status::failed;
}

void diagnose(const std::string& given, const std::string& text)
{
    std::cerr << "tovoextract-cli: " << printedName(given, 2) << ": " << text << "\n";
}

// A figure in dB or LU to two decimals; null for none (silence has no loudness and a peak of -infinity).
nlohmann::ordered_json decibels(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return nullptr;
    return std::round(*value * 100.0) / 100.0;
}

nlohmann::ordered_json loudnessEntry(const LoudnessReport& report)
{
    using json = nlohmann::ordered_json;
    return json{{"source",
                 {{"integrated", decibels(report.source.integrated)},
                  {"true_peak", decibels(report.source.truePeak)},
                  {"range", decibels(report.source.range)}}},
                {"gain", decibels(report.gainDb)},
                {"limited", report.limited}};
}

} // namespace

ResultReport::ResultReport(Format format, bool verbose, ProgressLine& line, std::ostream& out)
    : format_(format), verbose_(verbose), line_(line), out_(out)
{
}

std::size_t ResultReport::read(std::string given, std::filesystem::path path)
{
    std::lock_guard lock(mutex_);
    unprinted_.emplace(inputs_, Unprinted{std::move(given), std::move(path), std::nullopt});
    return inputs_++;
}

std::size_t ResultReport::inputs() const
{
    std::lock_guard lock(mutex_);
    return inputs_;
}

void ResultReport::add(std::size_t input, const AudioResult& result)
{
    std::lock_guard lock(mutex_);
    const auto found = unprinted_.find(input);
    if (found == unprinted_.end() || found->second.result)
        throw std::out_of_range("no input waits for a result at that position");
    found->second.result = result;
    if (input != printed_)
        return;
    line_.above([&] {
        // Printed once, then forgotten: the report's memory stays flat in the batch's length.
        for (auto first = unprinted_.begin(); first != unprinted_.end() && first->second.result;
             first = unprinted_.erase(first), ++printed_)
            print(first->second);
    });
}

void ResultReport::finish()
{
    std::lock_guard lock(mutex_);
    line_.clear();
    for (auto& input : unprinted_)
        print(input.second);
    unprinted_.clear();
    printed_ = inputs_;
    // Every file without its audio: the failed ones as well as those the stop left.
    const std::size_t notExtracted = static_cast<std::size_t>(counts_.interrupted + counts_.failed);
    if (format_ == Format::text && counts_.interrupted > 0)
        std::cerr << "tovoextract-cli: stopped; " << notExtracted << " of " << inputs_
                  << (inputs_ == 1 ? " file wasn’t" : " files weren’t") << " extracted\n";
    if (format_ == Format::json) {
        // The counts' object, opened by the results: the bytes of one document's dump.
        const std::string counts = jsonLine({{"saved", counts_.saved},
                                             {"failed", counts_.failed},
                                             {"skipped", counts_.skipped},
                                             {"interrupted", counts_.interrupted}});
        writeOut("{\"results\":[" + results_ + "]," + counts.substr(1));
    }
}

ResultReport::Counts ResultReport::counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

bool ResultReport::outputFailed() const
{
    std::lock_guard lock(mutex_);
    return outputFailed_;
}

void ResultReport::print(Unprinted& input)
{
    const AudioResult* result = input.result ? &*input.result : nullptr;
    const Status status = statusOf(result);
    switch (status) {
    case Status::saved: ++counts_.saved; break;
    case Status::failed:
        ++counts_.failed;
        if (media::reasonRetryable(result->reason.value_or(media::FailureReason::other)))
            ++counts_.retryable;
        break;
    case Status::skipped: ++counts_.skipped; break;
    case Status::interrupted: ++counts_.interrupted; break;
    }
    // Names are printed as their own bytes, which a script passes on to open
    // the file; only on a terminal are their control characters escaped.
    if (status == Status::failed || status == Status::skipped) {
        diagnose(input.given, result->issue.value_or(""));
        if (verbose_ && !result->detail.empty())
            diagnose(input.given, result->detail);
    }
    if (status == Status::saved && result->notice)
        diagnose(input.given, "warning: " + *result->notice);
    if (status == Status::saved && result->loudness && !result->loudness->measurable())
        diagnose(input.given, "warning: too quiet to measure its loudness; saved at its own level");
    switch (format_) {
    case Format::text:
        if (status == Status::saved)
            writeOut(printedName(result->output->string(), 1) + "\n");
        if (status == Status::skipped)
            writeOut(printedName(result->existing->string(), 1) + "\n");
        break;
    case Format::jsonLines: writeOut(jsonLine(entry(input, status))); break;
    case Format::json: {
        // Kept as text, a fraction of what the parsed entry takes.
        std::string text = jsonLine(entry(input, status));
        text.pop_back();
        if (!results_.empty())
            results_ += ',';
        results_ += text;
        break;
    }
    }
}

nlohmann::ordered_json ResultReport::entry(const Unprinted& input, Status status) const
{
    const AudioResult* result = input.result ? &*input.result : nullptr;
    using json = nlohmann::ordered_json;
    json fields;
    // The source's own bytes are the end of the path's.
    fields["source"] = validUtf8(result ? result->source() : input.path.filename().string());
    putName(fields, "path", input.path.string());
    const std::optional<std::filesystem::path> output =
        !result ? std::nullopt : result->existing ? result->existing : result->output;
    if (output)
        putName(fields, "output", output->string());
    else
        fields["output"] = nullptr;
    const std::optional<std::string> issue =
        result ? result->issue : std::optional(std::string(media::reasonSentence(media::FailureReason::cancelled)));
    const std::optional<media::FailureReason> reason =
        !result ? std::optional(media::FailureReason::cancelled)
        : result->issue ? std::optional(result->reason.value_or(media::FailureReason::other))
                        : std::nullopt;
    fields["issue"] = issue ? json(validUtf8(*issue)) : json(nullptr);
    fields["reason"] = reason ? json(media::reasonCode(*reason)) : json(nullptr);
    fields["status"] = statusCode(status);
    // An interrupted file is done by running again; a failed one when the
    // machine, not the video, was at fault.
    fields["retryable"] = status == Status::interrupted || (status == Status::failed && reason && media::reasonRetryable(*reason));
    fields["duration"] = result && result->seconds ? json(*result->seconds) : json(nullptr);
    fields["elapsed"] = result ? json(result->elapsed) : json(nullptr);
    if (result && result->loudness)
        fields["loudness"] = loudnessEntry(*result->loudness);
    return fields;
}

void ResultReport::writeOut(const std::string& text)
{
    if (!writeResult(out_, text))
        outputFailed_ = true;
}
