#include "InspectCommand.h"

#include "ExtractEngine.h"
#include "JsonName.h"
#include "StandardOutput.h"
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

} // namespace

int runInspect(const CliOptions& options, std::ostream& out)
{
    json files = json::array();
    int exitCode = 0;
    bool written = true;
    for (const std::string& file : options.files) {
        std::filesystem::path path(file);
        AudioJob job = ExtractEngine::inspect(path);
        if (job.issue)
            exitCode = 1;
        if (job.issue && options.verbose && !job.issueDetail.empty())
            std::cerr << "tovoextract-cli: " << file << ": " << job.issueDetail << "\n";
        if (options.json) {
            files.push_back(entryOf(path, job));
            continue;
        }
        if (options.jsonLines) {
            written = writeResult(out, jsonLine(entryOf(path, job))) && written;
            continue;
        }
        // The name's own bytes, as the other text results print them.
        std::string text = path.filename().string();
        if (durationKnown(job))
            text += " · " + formatSeconds(job.duration);
        text += "\n";
        for (const AudioTrackInfo& track : job.tracks)
            text += "  " + track.label() + "\n";
        if (job.issue)
            text += "  " + *job.issue + "\n";
        written = writeResult(out, text) && written;
    }
    if (options.json)
        written = writeResult(out, jsonLine(json{{"files", files}}));
    return written ? exitCode : 1;
}
