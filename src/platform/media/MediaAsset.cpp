#include "MediaAsset.h"

#include "detail/LanguageTag.h"
#include "detail/LayoutRules.h"
#include "detail/MediaAssetImpl.h"
#include "detail/PcmLayout.h"

namespace media {

MediaAsset MediaAsset::open(const std::filesystem::path& path, std::stop_token stop)
{
    return MediaAsset(std::make_unique<Impl>(path, std::move(stop)));
}

MediaAsset::MediaAsset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaAsset::MediaAsset(MediaAsset&&) noexcept = default;
MediaAsset& MediaAsset::operator=(MediaAsset&&) noexcept = default;
MediaAsset::~MediaAsset() = default;

const std::filesystem::path& MediaAsset::path() const { return impl_->path; }

std::vector<AssetTrack> MediaAsset::videoTracks() const { return impl_->tracks(AVMEDIA_TYPE_VIDEO); }
std::vector<AssetTrack> MediaAsset::audioTracks() const { return impl_->tracks(AVMEDIA_TYPE_AUDIO); }

double MediaAsset::durationSeconds() const
{
    const AVFormatContext* ctx = impl_->demuxer->context();
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        return static_cast<double>(ctx->duration) / AV_TIME_BASE;
    // Without a movie header duration, the longest track stands for the movie.
    double longest = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            longest = std::max(longest, static_cast<double>(s->duration) * av_q2d(s->time_base));
    }
    return longest;
}

double MediaAsset::trackDurationSeconds(AssetTrack track) const
{
    // FFmpeg keeps the shorter of the media header's duration and the sample
    // table's, so a header that claims too much is already cut back here.
    const AVStream* s = impl_->stream(track);
    if (s->duration == AV_NOPTS_VALUE || s->duration <= 0 || s->time_base.num <= 0 || s->time_base.den <= 0)
        return 0;
    return static_cast<double>(s->duration) * av_q2d(s->time_base);
}

std::int64_t MediaAsset::indexBytes() const
{
    // An index entry, and what the MPEG-4 demuxer keeps per sample beside it
    // (its size, time-to-sample and chunk tables): about 40 bytes a sample.
    constexpr std::int64_t perSample = 40;
    const AVFormatContext* ctx = impl_->demuxer->context();
    std::int64_t samples = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        samples += avformat_index_get_entries_count(ctx->streams[i]);
    return samples * perSample;
}

bool MediaAsset::hasContinuousTimestamps(AssetTrack track) const
{
    AVStream* s = impl_->stream(track);
    const int entries = avformat_index_get_entries_count(s);
    if (entries < 2)
        return false;
    // Plain PCM is indexed in chunks of any length; each must last what it holds.
    std::int64_t bytesPerFrame = 0;
    if (auto layout = detail::linearPcmLayout(*s->codecpar))
        bytesPerFrame = layout->bitsPerChannel / 8 * layout->channelsPerFrame;
    const AVIndexEntry* previous = avformat_index_get_entry(s, 0);
    std::int64_t step = 0;
    for (int i = 1; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(s, i);
        if (!previous || !entry)
            return false;
        const std::int64_t delta = entry->timestamp - previous->timestamp;
        if (delta <= 0)
            return false;
        if (bytesPerFrame > 0) {
            // The stream's time base counts frames for PCM in a movie.
            const std::int64_t frames = previous->size / bytesPerFrame;
            if (av_rescale_q(frames, AVRational{1, s->codecpar->sample_rate}, s->time_base) != delta)
                return false;
        } else if (step == 0) {
            step = delta;
        } else if (delta != step) {
            return false;
        }
        previous = entry;
    }
    return true;
}

std::optional<StreamDescription> MediaAsset::streamDescription(AssetTrack track) const
{
    const AVCodecParameters* par = impl_->stream(track)->codecpar;
    // The sample description of a track we can't identify carries no usable rate.
    if (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0)
        return std::nullopt;
    // Plain PCM comes with its full sample layout, so the reader can hand it on as stored.
    if (auto layout = detail::linearPcmLayout(*par))
        return layout;
    StreamDescription description{static_cast<double>(par->sample_rate), par->ch_layout.nb_channels, false};
    description.channelLayout = detail::trustedLayout(par->ch_layout);
    return description;
}

std::optional<std::string> MediaAsset::extendedLanguageTag(AssetTrack track) const
{
    const AVDictionaryEntry* entry = av_dict_get(impl_->stream(track)->metadata, "language", nullptr, 0);
    if (!entry || !entry->value || !*entry->value)
        return std::nullopt;
    return detail::extendedLanguageTag(entry->value);
}

} // namespace media
