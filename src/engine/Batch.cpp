#include "ExtractEngine.h"

#include "Convert.h"
#include "FailureDescription.h"
#include "FileAccess.h"
#include "NamingOrder.h"
#include "OutputPlacement.h"
#include "ToolError.h"
#include "platform/system/AvailableCores.h"

#include "platform/media/ErrorTable.h"
#include "platform/media/MediaError.h"
#include "platform/media/OutputRecord.h"

#include <chrono>
#include <cmath>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<double> secondsOf(const std::filesystem::path& file)
{
    const std::optional<media::OutputRecord> record = media::readOutputRecord(file);
    return record ? record->seconds : std::nullopt;
}

// Where a mirrored output goes, made if missing. Throws ToolError or media::MediaError.
std::filesystem::path mirroredOutputFolder(const AudioJob& job, const std::filesystem::path& folder,
                                           const std::filesystem::path& relativeTo)
{
    std::optional<std::filesystem::path> mirrored = mirroredFolder(job.url(), folder, relativeTo);
    if (!mirrored)
        throw ToolError(media::FailureReason::outsideRoot);
    std::error_code error;
    std::filesystem::create_directories(*mirrored, error);
    if (error)
        throw media::MediaError(media::reasonForErrno(error.value(), media::Access::writing), error.message());
    return *mirrored;
}

} // namespace

std::vector<AudioResult> ExtractEngine::batch(const std::vector<AudioJob>& jobs, const AudioSettings& settings,
                                              const std::optional<std::filesystem::path>& folder,
                                              const BatchProgress& progress, std::stop_token stop,
                                              const BatchOptions& options)
{
    const std::size_t count = jobs.size();
    const std::optional<std::filesystem::path> relativeTo = folder ? options.relativeTo : std::nullopt;
    // A batch on its own is its own order.
    std::optional<NamingOrder> ownOrder;
    if (!options.order) {
        std::vector<std::filesystem::path> urls;
        urls.reserve(count);
        for (const AudioJob& job : jobs)
            urls.push_back(job.url());
        ownOrder.emplace(urls, settings.kind, folder, relativeTo);
    }
    NamingOrder& order = options.order ? *options.order : *ownOrder;
    const std::size_t firstPosition = options.order ? options.firstPosition : 0;
    const int threads = options.threadsPerFile > 0 ? options.threadsPerFile : platform::availableCores();
    // Taken for every job at once, so that a job skipped, failed or never
    // reached (the batch stopped) gives up its place as surely as one named.
    std::vector<NamingOrder::Turn> turns(count);
    for (std::size_t position = 0; position < count; ++position)
        turns[position] = order.turn(firstPosition + position);

    std::vector<AudioResult> results;
    for (std::size_t position = 0; position < count; ++position) {
        if (stop.stop_requested())
            return results;
        const Clock::time_point started = Clock::now();
        const AudioJob& job = jobs[position];
        // Given up once this job is done, however it ends.
        const NamingOrder::Turn turn = std::move(turns[position]);
        std::string name = job.url().filename().string();
        const auto finish = [&] {
            results.back().elapsed = secondsSince(started);
            if (options.finished)
                options.finished(position, results.back());
        };
        const auto fail = [&](FailureDescription failure) {
            AudioResult& failed = results.emplace_back(name, std::nullopt, failure.message);
            failed.reason = failure.reason;
            failed.detail = std::move(failure.detail);
            finish();
        };
        if (job.issue) {
            fail({*job.issue, job.issueReason.value_or(media::FailureReason::other), job.issueDetail});
            continue;
        }
        const auto skip = [&](const std::filesystem::path& existing) {
            AudioResult& skipped =
                results.emplace_back(name, std::nullopt, std::string(reasonSentence(media::FailureReason::outputExists)));
            skipped.reason = media::FailureReason::outputExists;
            skipped.existing = existing;
            skipped.seconds = secondsOf(existing);
            finish();
        };
        const std::filesystem::path destination = outputDestination(job.url(), settings.kind, folder, relativeTo);
        // This video's own earlier audio, found by its record, before any is read.
        const std::optional<std::filesystem::path> earlier = options.naming == NamingPolicy::nextFreeName
                                                                 ? std::nullopt
                                                                 : order.earlierOutput(firstPosition + position,
                                                                                       sourceRecordOf(job));
        if (options.naming == NamingPolicy::skipExisting && earlier) {
            skip(*earlier);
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
        const std::function<void()> awaitTurn = [&] { turn.await(stop); };
        try {
            const std::filesystem::path outputFolder =
                relativeTo ? mirroredOutputFolder(job, *folder, *relativeTo) : folder ? *folder : job.url().parent_path();
            ConversionTrace trace;
            auto installed = withFileAccess(outputFolder, [&] {
                return withFileAccess(job.url(), [&] {
                    return convert(job, settings, destination, fileProgress, stop, &trace, awaitTurn, threads,
                                   options.naming);
                });
            });
            AudioResult& saved = results.emplace_back(name, installed);
            saved.seconds = secondsOf(installed);
            if (options.naming == NamingPolicy::overwrite && !earlier && installed != destination)
                saved.notice = "“" + destination.filename().string() + "” holds another file, so this audio was saved as “"
                             + installed.filename().string() + "”.";
            saved.loudness = trace.loudness;
        } catch (const CancellationError&) {
            return results;
        } catch (const ExistingOutput& existing) {
            // Its own audio took a name while this job was converting.
            skip(existing.file);
            continue;
        } catch (...) {
            FailureDescription failure = describeFailure(std::current_exception());
            // Inspection read the video, so now it is missing it went away
            // during the run: a disk unmounted, a share dropped.
            if (failure.reason == media::FailureReason::fileMissing)
                failure = {std::string(reasonSentence(media::FailureReason::sourceVanished)),
                           media::FailureReason::sourceVanished, std::move(failure.detail)};
            fail(std::move(failure));
            continue;
        }
        finish();
    }
    return results;
}
