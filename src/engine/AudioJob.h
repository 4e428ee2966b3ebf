#pragma once

#include "AudioTrackInfo.h"
#include "Uuid.h"
#include "platform/media/FailureReason.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One queued video. The id is fresh for every constructed job and kept by copies.
// Unless issue is set, tracks is not empty and track indexes into it. An issue
// comes with its reason and the underlying library text (diagnostics only).
class AudioJob {
public:
    explicit AudioJob(std::filesystem::path url, double duration = 0, std::vector<AudioTrackInfo> tracks = {},
                      std::int64_t track = 0, std::optional<std::string> issue = std::nullopt)
        : duration(duration), tracks(std::move(tracks)), track(track), issue(std::move(issue)),
          id_(Uuid::random()), url_(std::move(url))
    {
    }

    const Uuid& id() const { return id_; }
    const std::filesystem::path& url() const { return url_; }

    double duration;
    std::vector<AudioTrackInfo> tracks;
    std::int64_t track;
    std::optional<std::string> issue;
    std::optional<media::FailureReason> issueReason;
    std::string issueDetail;

private:
    Uuid id_;
    std::filesystem::path url_;
};
