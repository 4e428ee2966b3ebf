#include "InspectCommand.h"

#include "ExtractEngine.h"
#include "InputList.h"
#include "JsonName.h"
#include "StandardOutput.h"
#include "TerminalText.h"
#include "Utf8.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>

namespace {

using json = nlohmann::ordered_json;

std::string formatSeconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Only a video that could be read as far as its tracks has a duration; of the
// issues inspection finds, only "no audio" comes after that.
bool durationKnown(const AudioJob& job)
{
    return !job.issue || job.issueReason == media::FailureReason::noAudio;
}

template <typename T>
json orNull(const std::optional<T>& value)
{
    return value ? json(*value) : json(nullptr);
}

json entryOf(const std::filesystem::path& path, const AudioJob& job)
{
    json entry;
    putName(entry, "path", std::filesystem::absolute(path).lexically_normal().string());
    entry["name"] = validUtf8(path.filename().string());
    entry["duration"] = durationKnown(job) ? json(job.duration) : json(nullptr);
    entry["tracks"] = json::array();
    for (const AudioTrackInfo& track : job.tracks)
        entry["tracks"].push_back({{"label", validUtf8(track.label())},
                                   {"channels", track.channels()},
                                   {"codec", orNull(track.codec)},
                                   {"sample_rate", orNull(track.sampleRate)},
                                   {"language", orNull(track.language)}});
    entry["issue"] = job.issue ? json(validUtf8(*job.issue)) : json(nullptr);
    entry["reason"] =
        job.issue ? json(media::reasonCode(job.issueReason.value_or(media::FailureReason::other))) : json(nullptr);
    return entry;
}

constexpr const char* stoppedSentence = "Not inspected: the run was stopped.";

// A file the run stopped before, or while, inspecting it.
AudioJob stoppedJob(const std::filesystem::path& path)
{
    AudioJob job(path);
    job.issue = stoppedSentence;
    job.issueReason = media::FailureReason::cancelled;
    return job;
}

} // namespace

int runInspect(const CliOptions& options, std::ostream& out, std::stop_token stop)
{
    json files = json::array();
    int exitCode = 0;
    bool written = true;
    std::size_t stopped = 0;
    InputList inputs(options);
    if (inputs.problem())
        return usageFailure(*inputs.problem());
    std::size_t read = 0;
    // After a stop, the arguments not reached (and names a list had given
    // already) are inputs too, each reported as stopped.
    while (std::optional<std::string> given = inputs.next(stop)) {
        ++read;
        const std::string& file = *given;
        std::filesystem::path path(file);
        AudioJob job = stop.stop_requested() ? stoppedJob(path) : ExtractEngine::inspect(path, stop);
        if (stop.stop_requested() && job.issueReason == media::FailureReason::cancelled)
            job = stoppedJob(path);
        if (job.issue)
            exitCode = 1;
        if (job.issueReason == media::FailureReason::cancelled) {
            ++stopped;
            // In text, only the count: what wasn't inspected has nothing to show.
            if (!options.json && !options.jsonLines)
                continue;
        }
        if (job.issue && options.verbose && !job.issueDetail.empty())
            std::cerr << "tovoextract-cli: " << printedName(file, 2) << ": " << job.issueDetail << "\n";
        if (options.json) {
            files.push_back(entryOf(path, job));
            continue;
        }
        if (options.jsonLines) {
            written = writeResult(out, jsonLine(entryOf(path, job))) && written;
            continue;
        }
        // The name's own bytes, as the other text results print them.
        std::string text = printedName(path.filename().string(), 1);
        if (durationKnown(job))
            text += " · " + formatSeconds(job.duration);
        text += "\n";
        for (const AudioTrackInfo& track : job.tracks)
            text += "  " + track.label() + "\n";
        if (job.issue)
            text += "  " + *job.issue + "\n";
        written = writeResult(out, text) && written;
    }
    // A list that turned out unreadable before its first name is a mistake
    // of the command line's, reported as one, with nothing on standard output.
    if (inputs.problem() && read == 0)
        return usageFailure(*inputs.problem());
    if (stopped > 0 && !options.json && !options.jsonLines)
        std::cerr << "tovoextract-cli: stopped; " << stopped << " of " << read
                  << (read == 1 ? " file wasn’t" : " files weren’t") << " inspected\n";
    if (options.json)
        written = writeResult(out, jsonLine(json{{"files", files}}));
    if (inputs.problem())
        return usageFailure(*inputs.problem());
    return written ? exitCode : 1;
}
