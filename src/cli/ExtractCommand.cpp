#include "ExtractCommand.h"

#include "BatchSpeed.h"
#include "ExtractEngine.h"
#include "InterruptWatcher.h"
#include "ParallelExtraction.h"
#include "ProgressLine.h"
#include "ResultReport.h"

#include <algorithm>
#include <ostream>

namespace {

// EX_TEMPFAIL of sysexits.h: try again later.
constexpr int exitTemporaryFailure = 75;

std::filesystem::path absolutePath(const std::string& file)
{
    std::error_code error;
    auto path = std::filesystem::absolute(file, error);
    return error ? std::filesystem::path(file) : path.lexically_normal();
}

// One file after another through a single batch, so progress reads "File k of N".
void runSequential(const std::vector<std::filesystem::path>& paths, const CliOptions& options, ProgressLine& line,
                   ResultReport& report, std::stop_token stop)
{
    std::vector<AudioJob> jobs;
    for (const auto& path : paths) {
        if (stop.stop_requested())
            return;
        jobs.push_back(ExtractEngine::inspect(path, stop));
        jobs.back().track = options.track;
    }
    if (stop.stop_requested())
        return;
    BatchSpeed speed(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        speed.setDuration(i, jobs[i].issue ? 0 : jobs[i].duration);
    std::size_t current = 0;
    BatchOptions batchOptions{nullptr, 0, options.threads, options.naming, options.relativeTo};
    batchOptions.finished = [&](std::size_t job, const AudioResult& result) { report.add(job, result); };
    ExtractEngine::batch(
        jobs, options.settings, options.output,
        [&](std::optional<double> fraction, const std::string& text) {
            // The batch's fraction counts files: file p is the whole part, its own progress the rest.
            if (fraction && !jobs.empty()) {
                const double files = *fraction * static_cast<double>(jobs.size());
                const auto now = std::min(static_cast<std::size_t>(files), jobs.size() - 1);
                for (; current < now; ++current)
                    speed.setFraction(current, 1.0);
                speed.setFraction(current, files - static_cast<double>(current));
            }
            line.show(fraction, text + speed.text());
        },
        stop, batchOptions);
}

ResultReport::Format formatOf(const CliOptions& options)
{
    return options.json ? ResultReport::Format::json
         : options.jsonLines ? ResultReport::Format::jsonLines
                             : ResultReport::Format::text;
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
    ResultReport report(options.files, paths, formatOf(options), options.verbose, line, out);
    if (options.jobs > 1 && paths.size() > 1)
        ParallelExtraction(paths, options, line, [&](std::size_t input, const AudioResult& result) {
            report.add(input, result);
        }).run(stopSource.get_token());
    else
        runSequential(paths, options, line, report, stopSource.get_token());
    report.finish();

    // As a shell reports a process ended by a signal: 128 and its number.
    if (interrupts.interrupted())
        return 128 + interrupts.signal();
    // A failure of the machine's (a full disk, a dropped share) says "try
    // again" to a scheduler, and outweighs a video that can never be extracted.
    const ResultReport::Counts counts = report.counts();
    if (counts.retryable > 0)
        return exitTemporaryFailure;
    return counts.failed > 0 || counts.interrupted > 0 || report.outputFailed() ? 1 : 0;
}
