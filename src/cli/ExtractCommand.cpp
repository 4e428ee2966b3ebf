#include "ExtractCommand.h"

#include "BatchSpeed.h"
#include "ExtractEngine.h"
#include "InterruptWatcher.h"
#include "ParallelExtraction.h"
#include "ProgressLine.h"
#include "Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <ostream>

namespace {

std::filesystem::path absolutePath(const std::string& file)
{
    std::error_code error;
    auto path = std::filesystem::absolute(file, error);
    return error ? std::filesystem::path(file) : path.lexically_normal();
}

// One file after another through a single batch, so progress reads "File k of N".
std::vector<std::optional<AudioResult>> runSequential(const std::vector<std::filesystem::path>& paths,
                                                      const CliOptions& options, ProgressLine& line,
                                                      std::stop_token stop)
{
    std::vector<AudioJob> jobs;
    for (const auto& path : paths) {
        if (stop.stop_requested())
            break;
        jobs.push_back(ExtractEngine::inspect(path, stop));
        jobs.back().track = options.track;
    }
    std::vector<std::optional<AudioResult>> results(paths.size());
    if (stop.stop_requested())
        return results;
    std::vector<double> durations;
    for (const AudioJob& job : jobs)
        durations.push_back(job.issue ? 0 : job.duration);
    BatchSpeed speed(durations);
    std::vector<double> fractions(jobs.size(), 0.0);
    auto done = ExtractEngine::batch(
        jobs, options.settings, options.output,
        [&](std::optional<double> fraction, const std::string& text) {
            // The batch's fraction counts files: file p is the whole part, its own progress the rest.
            if (fraction && !jobs.empty()) {
                const double files = *fraction * static_cast<double>(jobs.size());
                const auto current = std::min(static_cast<std::size_t>(files), jobs.size() - 1);
                for (std::size_t i = 0; i < jobs.size(); ++i)
                    fractions[i] = i < current ? 1.0 : i == current ? files - static_cast<double>(current) : 0.0;
            }
            line.show(fraction, validUtf8(text) + speed.text(fractions));
        },
        stop, {nullptr, 0, options.threads});
    for (std::size_t i = 0; i < done.size(); ++i)
        results[i] = std::move(done[i]);
    return results;
}

} // namespace

int runExtract(const CliOptions& options, std::ostream& out)
{
    std::stop_source stopSource;
    InterruptWatcher interrupts(stopSource);
    ProgressLine line(options.quiet);

    // Absolute paths, so every output is reported as a full path too.
    std::vector<std::filesystem::path> paths;
    for (const auto& file : options.files)
        paths.push_back(absolutePath(file));
    auto results = options.jobs > 1 && paths.size() > 1
                       ? ParallelExtraction(paths, options, line).run(stopSource.get_token())
                       : runSequential(paths, options, line, stopSource.get_token());
    line.clear();

    int saved = 0, failed = 0;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i])
            continue;
        const AudioResult& result = *results[i];
        (result.output ? saved : failed) += 1;
        if (result.issue && options.verbose && !result.detail.empty())
            std::cerr << "tovoextract-cli: " << validUtf8(paths[i].string()) << ": " << validUtf8(result.detail)
                      << "\n";
        if (options.json) {
            list.push_back({{"source", validUtf8(result.source())},
                            {"path", validUtf8(paths[i].string())},
                            {"output", result.output ? nlohmann::ordered_json(validUtf8(result.output->string()))
                                                     : nlohmann::ordered_json(nullptr)},
                            {"issue", result.issue ? nlohmann::ordered_json(validUtf8(*result.issue))
                                                   : nlohmann::ordered_json(nullptr)},
                            {"reason", result.issue ? nlohmann::ordered_json(media::reasonCode(
                                                          result.reason.value_or(media::FailureReason::other)))
                                                    : nlohmann::ordered_json(nullptr)}});
        } else if (result.output) {
            out << validUtf8(result.output->string()) << "\n";
        } else {
            out << validUtf8(result.source()) << " · " << validUtf8(result.issue.value_or("")) << "\n";
        }
    }
    if (options.json)
        out << nlohmann::ordered_json{{"results", list}, {"saved", saved}, {"failed", failed}}.dump() << "\n";
    out.flush();

    if (interrupts.interrupted())
        return 130;
    return failed > 0 || saved < static_cast<int>(results.size()) ? 1 : 0;
}
