#include "ExtractEngine.h"

#include "FailureDescription.h"
#include "FileAccess.h"
#include "ToolError.h"
#include "TrackLabel.h"
#include "VideoExtensions.h"
#include "platform/media/MediaAsset.h"

#include <cmath>

namespace {

struct Loaded {
    double duration = 0;
    std::vector<AudioTrackInfo> tracks;
    // Known from the index when no track could be extracted: why not.
    std::optional<media::FailureReason> unreadable;
};

Loaded load(const std::filesystem::path& url, std::stop_token stop)
{
    auto asset = media::MediaAsset::open(url, std::move(stop));
    if (asset.videoTracks().empty())
        throw ToolError(media::FailureReason::noVideoTrack);
    Loaded loaded;
    loaded.duration = asset.durationSeconds();
    std::int64_t number = 1;
    bool anyReadable = false;
    bool anyCutShort = false;
    for (media::AssetTrack track : asset.audioTracks()) {
        if (asset.cutShort(track))
            anyCutShort = true;
        else if (!asset.holdsNoSamples(track))
            anyReadable = true;
        auto description = asset.streamDescription(track);
        auto language = asset.extendedLanguageTag(track);
        AudioTrackInfo& info =
            loaded.tracks.emplace_back(trackLabel(number++, language, description), channelsFor(description));
        info.codec = asset.codecName(track);
        if (description)
            info.sampleRate = std::llround(description->sampleRate);
        info.language = asset.languageCode(track);
    }
    if (!loaded.tracks.empty() && !anyReadable)
        loaded.unreadable = anyCutShort ? media::FailureReason::truncated : media::FailureReason::noSamples;
    return loaded;
}

} // namespace

AudioJob ExtractEngine::inspect(const std::filesystem::path& url, std::stop_token stop)
{
    AudioJob job(url);
    // A folder is told as a folder whatever its name, before its name is judged.
    std::error_code error;
    if (std::filesystem::is_directory(url, error)) {
        job.issue = media::reasonSentence(media::FailureReason::isFolder);
        job.issueReason = media::FailureReason::isFolder;
        return job;
    }
    if (!isVideoExtension(url)) {
        job.issue = media::reasonSentence(media::FailureReason::unsupportedFile);
        job.issueReason = media::FailureReason::unsupportedFile;
        return job;
    }
    try {
        Loaded loaded = withFileAccess(url, [&] { return load(url, stop); });
        job.duration = loaded.duration;
        job.tracks = std::move(loaded.tracks);
        if (job.tracks.empty()) {
            job.issue = media::reasonSentence(media::FailureReason::noAudio);
            job.issueReason = media::FailureReason::noAudio;
        } else if (loaded.unreadable) {
            job.issue = media::reasonSentence(*loaded.unreadable);
            job.issueReason = loaded.unreadable;
        }
    } catch (...) {
        FailureDescription failure = describeFailure(std::current_exception());
        job.issue = failure.message;
        job.issueReason = failure.reason;
        job.issueDetail = failure.detail;
    }
    return job;
}
