#pragma once

#include "Demuxer.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace media {

struct MediaAsset::Impl {
    Impl(std::filesystem::path file, std::stop_token stop)
        : path(std::move(file)), demuxer(std::make_shared<detail::Demuxer>(path, std::move(stop)))
    {
    }

    std::filesystem::path path;
    std::shared_ptr<detail::Demuxer> demuxer;
    std::atomic<bool> lent{false};

    // The demuxer for the first reader, which then reads packets through it;
    // nothing for later ones, which would otherwise start where it stopped.
    std::shared_ptr<detail::Demuxer> lendDemuxer() { return lent.exchange(true) ? nullptr : demuxer; }

    AVStream* stream(AssetTrack track) const
    {
        AVFormatContext* ctx = demuxer->context();
        if (track.index < 0 || static_cast<unsigned>(track.index) >= ctx->nb_streams)
            throw MediaError(MediaError::Reason::trackUnreadable, "no such stream");
        return ctx->streams[track.index];
    }

    std::vector<AssetTrack> tracks(AVMediaType type) const
    {
        std::vector<AssetTrack> out;
        AVFormatContext* ctx = demuxer->context();
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream* s = ctx->streams[i];
            if (s->codecpar->codec_type != type)
                continue;
            if (type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC))
                continue;
            out.push_back(AssetTrack{static_cast<int>(i)});
        }
        return out;
    }
};

} // namespace media
