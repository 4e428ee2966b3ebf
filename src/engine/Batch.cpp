#include "ExtractEngine.h"

#include "Convert.h"
#include "FailureDescription.h"
#include "FileAccess.h"
#include "NamingOrder.h"
#include "OutputPlacement.h"
#include "ToolError.h"
#include "platform/system/AvailableCores.h"

#include <cmath>

std::vector<AudioResult> ExtractEngine::batch(const std::vector<AudioJob>& jobs, const AudioSettings& settings,
                                              const std::optional<std::filesystem::path>& folder,
                                              const BatchProgress& progress, std::stop_token stop,
                                              const BatchOptions& options)
{
    NamingOrder* const order = options.order;
    const std::size_t firstPosition = options.firstPosition;
    const int threads = options.threadsPerFile > 0 ? options.threadsPerFile : platform::availableCores();
    const std::size_t count = jobs.size();
    // Taken for every job at once, so that a job skipped, failed or never
    // reached (the batch stopped) gives up its place as surely as one named.
    std::vector<NamingOrder::Turn> turns(count);
    if (order)
        for (std::size_t position = 0; position < count; ++position)
            turns[position] = order->turn(firstPosition + position);

    std::vector<AudioResult> results;
    for (std::size_t position = 0; position < count; ++position) {
        if (stop.stop_requested())
            return results;
        const AudioJob& job = jobs[position];
        // Given up once this job is done, however it ends.
        const NamingOrder::Turn turn = std::move(turns[position]);
        std::string name = job.url().filename().string();
        if (job.issue) {
            AudioResult& skipped = results.emplace_back(name, std::nullopt, job.issue);
            skipped.reason = job.issueReason.value_or(media::FailureReason::other);
            skipped.detail = job.issueDetail;
            continue;
        }
        std::filesystem::path outputFolder = folder ? *folder : job.url().parent_path();
        std::filesystem::path destination = outputDestination(job.url(), settings.kind, folder);

        auto fileProgress = [&](double fraction) {
            if (!progress)
                return;
            double overall = (static_cast<double>(position) + fraction) / static_cast<double>(count);
            std::string text = "File " + std::to_string(position + 1) + " of " + std::to_string(count) + " · " +
                               name + " · " + std::to_string(static_cast<long long>(std::floor(100 * fraction))) + "%";
            progress(overall, text);
        };
        try {
            auto installed = withFileAccess(outputFolder, [&] {
                return withFileAccess(job.url(), [&] {
                    return convert(job, settings, destination, fileProgress, stop, nullptr,
                                   [&] { turn.await(stop); }, threads);
                });
            });
            results.emplace_back(name, installed);
        } catch (const CancellationError&) {
            return results;
        } catch (...) {
            FailureDescription failure = describeFailure(std::current_exception());
            AudioResult& failed = results.emplace_back(name, std::nullopt, failure.message);
            failed.reason = failure.reason;
            failed.detail = std::move(failure.detail);
        }
    }
    return results;
}
