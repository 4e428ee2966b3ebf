#include "InspectCommand.h"

#include "ExtractEngine.h"
#include "Utf8.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>

namespace {

std::string formatSeconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

} // namespace

int runInspect(const CliOptions& options, std::ostream& out)
{
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    int exitCode = 0;
    for (const std::string& file : options.files) {
        std::filesystem::path path(file);
        AudioJob job = ExtractEngine::inspect(path);
        if (job.issue)
            exitCode = 1;
        if (job.issue && options.verbose && !job.issueDetail.empty())
            std::cerr << "tovoextract-cli: " << validUtf8(path.string()) << ": " << validUtf8(job.issueDetail) << "\n";
        std::string name = validUtf8(path.filename().string());
        if (options.json) {
            nlohmann::ordered_json entry;
            entry["path"] = validUtf8(std::filesystem::absolute(path).lexically_normal().string());
            entry["name"] = name;
            entry["duration"] = job.duration;
            entry["tracks"] = nlohmann::ordered_json::array();
            for (const AudioTrackInfo& track : job.tracks)
                entry["tracks"].push_back({{"label", validUtf8(track.label())}, {"channels", track.channels()}});
            entry["issue"] = job.issue ? nlohmann::ordered_json(validUtf8(*job.issue)) : nullptr;
            entry["reason"] = job.issue ? nlohmann::ordered_json(media::reasonCode(
                                              job.issueReason.value_or(media::FailureReason::other)))
                                        : nullptr;
            files.push_back(std::move(entry));
            continue;
        }
        out << name << " · " << formatSeconds(job.duration) << "\n";
        for (const AudioTrackInfo& track : job.tracks)
            out << "  " << validUtf8(track.label()) << "\n";
        if (job.issue)
            out << "  " << validUtf8(*job.issue) << "\n";
    }
    if (options.json)
        out << nlohmann::ordered_json{{"files", files}}.dump() << "\n";
    return exitCode;
}
