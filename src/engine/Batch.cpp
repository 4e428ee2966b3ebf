#include "ExtractEngine.h"

#include "Convert.h"
#include "FailureDescription.h"
#include "FileAccess.h"
#include "NamingOrder.h"
#include "OutputPlacement.h"
#include "ToolError.h"
#include "platform/system/AvailableCores.h"

#include <cmath>
#include <system_error>

std::vector<AudioResult> ExtractEngine::batch(const std::vector<AudioJob>& jobs, const AudioSettings& settings,
                                              const std::optional<std::filesystem::path>& folder,
                                              const BatchProgress& progress, std::stop_token stop,
                                              const BatchOptions& options)
{
    const std::size_t count = jobs.size();
    // A batch on its own is its own order: it plans names from its jobs alone.
    std::optional<NamingOrder> ownOrder;
    if (!options.order) {
        std::vector<std::filesystem::path> urls;
        urls.reserve(count);
        for (const AudioJob& job : jobs)
            urls.push_back(job.url());
        ownOrder.emplace(urls, settings.kind, folder);
    }
    NamingOrder& order = options.order ? *options.order : *ownOrder;
    const std::size_t firstPosition = options.order ? options.firstPosition : 0;
    const bool byPlannedName = options.naming != NamingPolicy::nextFreeName;
    const int threads = options.threadsPerFile > 0 ? options.threadsPerFile : platform::availableCores();
    // Taken for every job at once, so that a job skipped, failed or never
    // reached (the batch stopped) gives up its place as surely as one named.
    std::vector<NamingOrder::Turn> turns(count);
    for (std::size_t position = 0; position < count; ++position)
        turns[position] = order.turn(firstPosition + position);

    std::vector<AudioResult> results;
    const auto finish = [&](std::size_t position) {
        if (options.finished)
            options.finished(position, results.back());
    };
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
            finish(position);
            continue;
        }
        std::filesystem::path outputFolder = folder ? *folder : job.url().parent_path();
        // A planned name never waits: no earlier input plans it.
        const std::filesystem::path destination = byPlannedName
                                                      ? order.plannedName(firstPosition + position)
                                                      : outputDestination(job.url(), settings.kind, folder);
        const auto skip = [&] {
            AudioResult& skipped =
                results.emplace_back(name, std::nullopt, std::string(reasonSentence(media::FailureReason::outputExists)));
            skipped.reason = media::FailureReason::outputExists;
            skipped.existing = destination;
            finish(position);
        };
        if (options.naming == NamingPolicy::skipExisting && files::nameTaken(destination)) {
            skip();
            continue;
        }

        auto fileProgress = [&](double fraction) {
            if (!progress)
                return;
            double overall = (static_cast<double>(position) + fraction) / static_cast<double>(count);
            std::string text = "File " + std::to_string(position + 1) + " of " + std::to_string(count) + " · " +
                               name + " · " + std::to_string(static_cast<long long>(std::floor(100 * fraction))) + "%";
            progress(overall, text);
        };
        std::function<void()> awaitTurn;
        if (!byPlannedName)
            awaitTurn = [&] { turn.await(stop); };
        try {
            auto installed = withFileAccess(outputFolder, [&] {
                return withFileAccess(job.url(), [&] {
                    return convert(job, settings, destination, fileProgress, stop, nullptr, awaitTurn, threads,
                                   options.naming);
                });
            });
            results.emplace_back(name, installed);
        } catch (const CancellationError&) {
            return results;
        } catch (...) {
            FailureDescription failure = describeFailure(std::current_exception());
            // Taken while this job was converting: skipped all the same.
            if (failure.reason == media::FailureReason::outputExists) {
                skip();
                continue;
            }
            AudioResult& failed = results.emplace_back(name, std::nullopt, failure.message);
            failed.reason = failure.reason;
            failed.detail = std::move(failure.detail);
        }
        finish(position);
    }
    return results;
}
