#include "ExtractCommand.h"

#include "BatchSpeed.h"
#include "ExtractEngine.h"
#include "InputList.h"
#include "NamingOrder.h"
#include "ParallelExtraction.h"
#include "ProgressLine.h"
#include "ResultReport.h"
#include "RunInput.h"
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

// One file after another, each read from the list, inspected and converted at
// once, so the first output comes at once however long the list; progress
// reads "File k of N" where the number of files is known from the start.
void runSequential(const NextInput& next, std::optional<std::size_t> total, const CliOptions& options,
                   ProgressLine& line, ResultReport& report, std::stop_token stop)
{
    NamingOrder order(options.settings.kind, options.output, options.relativeTo);
    BatchSpeed speed;
    const std::string of = total ? " of " + std::to_string(*total) : "";
    // Counted once: each file is a batch of its own.
    const int threads = options.threads > 0 ? options.threads : platform::availableCores();
    while (std::optional<RunInput> input = next(stop)) {
        const std::size_t position = order.add(input->path);
        speed.add();
        AudioJob job = ExtractEngine::inspect(input->path, stop);
        job.track = options.track;
        speed.setDuration(position, job.issue ? 0 : job.duration);
        const std::string name = input->path.filename().string();
        const auto done = ExtractEngine::batch(
            {job}, options.settings, options.output,
            [&](std::optional<double> fraction, const std::string&) {
                if (!fraction)
                    return;
                speed.setFraction(position, *fraction);
                line.show(speed.overall(), "File " + std::to_string(position + 1) + of + " · " + name + " · "
                                               + std::to_string(static_cast<int>(std::floor(100 * *fraction))) + "%"
                                               + speed.text());
            },
            stop, {&order, position, threads, options.naming, options.relativeTo});
        if (done.empty())
            return;
        speed.finish(position);
        report.add(input->position, done.front());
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

    InputList inputs(options);
    if (inputs.problem())
        return usageFailure(*inputs.problem());
    ResultReport report(formatOf(options), options.verbose, line, out);
    const NextInput next = [&](std::stop_token stop) -> std::optional<RunInput> {
        std::optional<std::string> given = inputs.next(stop);
        if (!given)
            return std::nullopt;
        // Absolute, so every output is reported as a full path too.
        std::filesystem::path path = absolutePath(*given);
        const std::size_t position = report.read(std::move(*given), path);
        return RunInput{position, std::move(path)};
    };
    // Known from the start only without lists, which are read as the run goes.
    const std::optional<std::size_t> total =
        options.lists.empty() ? std::optional(options.files.size()) : std::nullopt;
    if (options.jobs > 1 && total != std::size_t{1})
        ParallelExtraction(next, total, options, line, [&](std::size_t input, const AudioResult& result) {
            report.add(input, result);
        }).run(stop);
    else
        runSequential(next, total, options, line, report, stop);
    // After a stop, the arguments not reached (and names a list had given
    // already) are inputs too, each reported as interrupted.
    while (next(stop)) {
    }
    // A list that turned out unreadable before its first name is a mistake
    // of the command line's, reported as one, with nothing on standard output.
    if (inputs.problem() && report.inputs() == 0)
        return usageFailure(*inputs.problem());
    report.finish();
    if (inputs.problem())
        return usageFailure(*inputs.problem());

    // A failure of the machine's (a full disk, a dropped share) says "try
    // again" to a scheduler, and outweighs a video that can never be extracted.
    const ResultReport::Counts counts = report.counts();
    if (counts.retryable > 0)
        return exitTemporaryFailure;
    return counts.failed > 0 || counts.interrupted > 0 || report.outputFailed() ? 1 : 0;
}
