#include "ExtractCommand.h"

#include "BatchSpeed.h"
#include "ExtractEngine.h"
#include "NamingOrder.h"
#include "ParallelExtraction.h"
#include "ProgressLine.h"
#include "ResultReport.h"
#include "platform/system/AvailableCores.h"

#include <algorithm>
#include <cmath>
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

// One file after another, each converted as soon as it is inspected, so the
// first output comes at once however long the list; progress reads "File k of N".
void runSequential(const std::vector<std::filesystem::path>& paths, const CliOptions& options, ProgressLine& line,
                   ResultReport& report, std::stop_token stop)
{
    NamingOrder order(paths, options.settings.kind, options.output, options.relativeTo);
    BatchSpeed speed(paths.size());
    const std::string count = std::to_string(paths.size());
    // Counted once: each file is a batch of its own.
    const int threads = options.threads > 0 ? options.threads : platform::availableCores();
    for (std::size_t input = 0; input < paths.size(); ++input) {
        if (stop.stop_requested())
            return;
        AudioJob job = ExtractEngine::inspect(paths[input], stop);
        job.track = options.track;
        speed.setDuration(input, job.issue ? 0 : job.duration);
        const std::string name = paths[input].filename().string();
        const auto done = ExtractEngine::batch(
            {job}, options.settings, options.output,
            [&](std::optional<double> fraction, const std::string&) {
                if (!fraction)
                    return;
                speed.setFraction(input, *fraction);
                line.show(speed.overall(), "File " + std::to_string(input + 1) + " of " + count + " · " + name + " · "
                                               + std::to_string(static_cast<int>(std::floor(100 * *fraction))) + "%"
                                               + speed.text());
            },
            stop, {&order, input, threads, options.naming, options.relativeTo});
        if (done.empty())
            return;
        speed.setFraction(input, 1.0);
        report.add(input, done.front());
    }
}

ResultReport::Format formatOf(const CliOptions& options)
{
    return options.json ? ResultReport::Format::json
         : options.jsonLines ? ResultReport::Format::jsonLines
                             : ResultReport::Format::text;
}

} // namespace

int runExtract(const CliOptions& options, std::ostream& out, std::stop_token stop)
{
    ProgressLine line(options.quiet);

    // Absolute paths, so every output is reported as a full path too.
    std::vector<std::filesystem::path> paths;
    for (const auto& file : options.files)
        paths.push_back(absolutePath(file));
    ResultReport report(options.files, paths, formatOf(options), options.verbose, line, out);
    if (options.jobs > 1 && paths.size() > 1)
        ParallelExtraction(paths, options, line, [&](std::size_t input, const AudioResult& result) {
            report.add(input, result);
        }).run(stop);
    else
        runSequential(paths, options, line, report, stop);
    report.finish();

    // A failure of the machine's (a full disk, a dropped share) says "try
    // again" to a scheduler, and outweighs a video that can never be extracted.
    const ResultReport::Counts counts = report.counts();
    if (counts.retryable > 0)
        return exitTemporaryFailure;
    return counts.failed > 0 || counts.interrupted > 0 || report.outputFailed() ? 1 : 0;
}
