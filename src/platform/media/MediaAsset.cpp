#include "MediaAsset.h"

#include <algorithm>
#include <utility>

#include "detail/LanguageTag.h"
#include "detail/LayoutRules.h"
#include "detail/MediaAssetImpl.h"
#include "detail/EditCuts.h"
#include "detail/IndexedPackets.h"
#include "detail/PcmLayout.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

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

namespace {

std::string entry(const AVDictionary* dict, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

// The first of the keys the container may use for the same thing.
std::string firstOf(const AVDictionary* dict, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (std::string value = entry(dict, key); !value.empty())
            return value;
    return {};
}

} // namespace

MediaTags MediaAsset::tags() const
{
    const AVDictionary* m = impl_->demuxer->context()->metadata;
    MediaTags t;
    t.title = entry(m, "title");
    t.artist = firstOf(m, {"artist", "author"});
    t.album = entry(m, "album");
    t.albumArtist = entry(m, "album_artist");
    t.composer = entry(m, "composer");
    t.date = firstOf(m, {"date", "year"});
    t.comment = firstOf(m, {"comment", "description"});
    t.genre = entry(m, "genre");
    t.copyright = entry(m, "copyright");
    t.creationTime = entry(m, "creation_time");
    return t;
}

std::vector<Chapter> MediaAsset::chapters() const
{
    std::vector<Chapter> out;
    const AVFormatContext* ctx = impl_->demuxer->context();
    for (unsigned i = 0; i < ctx->nb_chapters; ++i) {
        const AVChapter* c = ctx->chapters[i];
        if (c->time_base.num <= 0 || c->time_base.den <= 0 || c->end < c->start)
            continue;
        out.push_back({static_cast<double>(c->start) * av_q2d(c->time_base),
                       static_cast<double>(c->end) * av_q2d(c->time_base), entry(c->metadata, "title")});
    }
    return out;
}

namespace {

// A picture's size from its own header, as a container's cover box doesn't
// state it and the muxer wants it: PNG's IHDR, or a JPEG's frame header.
void readPictureSize(CoverArt& art)
{
    const std::vector<std::uint8_t>& b = art.bytes;
    auto be16 = [&](std::size_t at) { return static_cast<int>(b[at] << 8 | b[at + 1]); };
    if (art.format == CoverArt::Format::png) {
        if (b.size() >= 24) {
            art.width = be16(18);
            art.height = be16(22);
        }
        return;
    }
    for (std::size_t at = 2; at + 9 < b.size();) {
        if (b[at] != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = b[at + 1];
        // The start-of-frame markers (not DHT, JPG or DAC, which share the range).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            art.height = be16(at + 5);
            art.width = be16(at + 7);
            return;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        at += 2 + static_cast<std::size_t>(be16(at + 2));
    }
}

} // namespace

std::optional<CoverArt> MediaAsset::cover() const
{
    const AVFormatContext* ctx = impl_->demuxer->context();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        if (!(s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->attached_pic.size <= 0 || !s->attached_pic.data)
            continue;
        const AVCodecID id = s->codecpar->codec_id;
        if (id != AV_CODEC_ID_MJPEG && id != AV_CODEC_ID_PNG)
            continue;
        CoverArt art;
        art.format = id == AV_CODEC_ID_PNG ? CoverArt::Format::png : CoverArt::Format::jpeg;
        art.width = s->codecpar->width;
        art.height = s->codecpar->height;
        art.bytes.assign(s->attached_pic.data, s->attached_pic.data + s->attached_pic.size);
        if (art.width <= 0 || art.height <= 0)
            readPictureSize(art);
        if (art.width <= 0 || art.height <= 0)
            continue;
        return art;
    }
    return std::nullopt;
}

std::string MediaAsset::storedLanguage(AssetTrack track) const
{
    std::string language = entry(impl_->stream(track)->metadata, "language");
    return language == "und" ? std::string() : language;
}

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

namespace {

// The demuxer states the frames to skip at the track's start and to drop at
// its end only on the packets themselves, and the last packet's length only
// as it reads it: the first and the last packet are read for them, through a
// view of the file of its own (a seek back to the start doesn't put every
// kind of movie back as it was opened).
bool readTrackEnds(detail::Demuxer& demuxer, int stream, TrackIndex& index)
{
    AVFormatContext* ctx = demuxer.context();
    if (stream < 0 || static_cast<unsigned>(stream) >= ctx->nb_streams)
        return false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        ctx->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream& s = *ctx->streams[stream];
    detail::PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw MediaError(FailureReason::noMemory);
    auto nextOfTrack = [&] {
        for (;;) {
            av_packet_unref(packet.get());
            if (av_read_frame(ctx, packet.get()) < 0)
                return false;
            if (packet->stream_index == s.index)
                return true;
        }
    };
    auto skipSamples = [&](std::size_t at) -> std::int64_t {
        std::size_t size = 0;
        const std::uint8_t* side = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
        return side && size >= 8 ? static_cast<std::int64_t>(AV_RL32(side + at)) : 0;
    };
    if (!nextOfTrack())
        return false;
    index.startPad = skipSamples(0);
    if (av_seek_frame(ctx, s.index, index.entries.back().timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    bool reachedTheEnd = false;
    while (nextOfTrack()) {
        if (packet->pts == AV_NOPTS_VALUE || packet->duration < 0)
            return false;
        index.end = packet->pts + packet->duration;
        index.endPadding = skipSamples(4);
        reachedTheEnd = packet->pts == index.entries.back().timestamp;
    }
    return reachedTheEnd;
}

} // namespace

std::shared_ptr<const TrackIndex> MediaAsset::trackIndex(AssetTrack track, std::stop_token stop) const
{
    AVStream* s = impl_->stream(track);
    auto index = std::make_shared<TrackIndex>();
    index->streamIndex = s->index;
    index->sampleRate = s->codecpar->sample_rate;
    index->timeBase = s->time_base;
    const int count = avformat_index_get_entries_count(s);
    if (count <= 0 || index->sampleRate <= 0 || s->time_base.num <= 0 || s->time_base.den <= 0)
        return nullptr;
    index->entries.reserve(static_cast<std::size_t>(count));
    bool presented = false;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(s, i);
        if (!e || e->size < 0)
            return nullptr;
        presented |= !(e->flags & AVINDEX_DISCARD_FRAME);
        index->entries.push_back({e->pos, e->timestamp, e->size, e->flags});
    }
    if (!presented)
        return nullptr;
    detail::Demuxer own(impl_->path, stop);
    if (!readTrackEnds(own, s->index, *index))
        return nullptr;
    // What the edit list selects to the sample where the demuxer keeps or
    // drops whole packets: every packet from a cut on moves by what the cuts
    // before it added or took away.
    index->cuts = detail::editCuts(impl_->path, *s, stop);
    std::int64_t shift = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < index->entries.size(); ++i) {
        TrackIndex::Entry& e = index->entries[i];
        if (next < index->cuts.size() && index->cuts[next].entry == i) {
            const detail::EditCut& cut = index->cuts[next++];
            e.timestamp += cut.shift;
            if (cut.keep)
                e.flags &= ~AVINDEX_DISCARD_FRAME;
            shift = cut.shiftAfter;
        } else {
            e.timestamp += shift;
        }
    }
    // Where the last packet ends once cut, or where the demuxer said, moved with it.
    const auto& cuts = index->cuts;
    if (!cuts.empty() && cuts.back().entry + 1 == index->entries.size())
        index->end = index->entries.back().timestamp + cuts.back().length - cuts.back().drop;
    else
        index->end += shift;
    if (auto layout = detail::linearPcmLayout(*s->codecpar))
        index->bytesPerFrame = layout->bitsPerChannel / 8 * layout->channelsPerFrame;
    index->ordered = std::is_sorted(index->entries.begin(), index->entries.end(),
                                    [](const TrackIndex::Entry& a, const TrackIndex::Entry& b) {
                                        return a.timestamp < b.timestamp;
                                    });
    return index;
}

bool MediaAsset::holdsNoSamples(AssetTrack track) const
{
    AVStream* s = impl_->stream(track);
    if (avformat_index_get_entries_count(s) > 0)
        return false;
    // Fragments further on would add packets as they are read; the header was
    // read to the end only when there are none.
    AVIOContext* pb = impl_->demuxer->context()->pb;
    const std::int64_t size = avio_size(pb);
    return size > 0 && avio_tell(pb) >= size;
}

bool MediaAsset::cutShort(AssetTrack track) const
{
    return impl_->demuxer->indexReachesPastTheFile(*impl_->stream(track));
}

std::int64_t trackIndexBytes(const TrackIndex& index) { return static_cast<std::int64_t>(index.bytes()); }

std::int64_t presentedPackets(const TrackIndex& index)
{
    return std::count_if(index.entries.begin(), index.entries.end(),
                         [](const TrackIndex::Entry& e) { return !(e.flags & AVINDEX_DISCARD_FRAME); });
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

bool hasContinuousTimestamps(const TrackIndex& index)
{
    if (index.timeBase.num <= 0 || index.timeBase.den <= 0 || index.sampleRate <= 0)
        return false;
    // Where each presented packet's frames start, and end where that is
    // known: at a cut, and for plain PCM, indexed in chunks of any length,
    // by what each holds. Other packets must follow one another by one step.
    const auto& cuts = index.cuts;
    std::size_t cut = 0;
    bool previous = false;
    std::int64_t previousStart = 0;
    std::optional<std::int64_t> previousEnd;
    std::int64_t step = 0;
    int presented = 0;
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        const TrackIndex::Entry& e = index.entries[i];
        while (cut < cuts.size() && cuts[cut].entry < i)
            ++cut;
        const detail::EditCut* c = cut < cuts.size() && cuts[cut].entry == i ? &cuts[cut] : nullptr;
        if (e.flags & AVINDEX_DISCARD_FRAME)
            continue;
        ++presented;
        const std::int64_t start = e.timestamp + (c ? c->skip : 0);
        if (previous) {
            if (previousEnd) {
                if (start != *previousEnd)
                    return false;
            } else {
                const std::int64_t delta = start - previousStart;
                if (delta <= 0 || (step != 0 && delta != step))
                    return false;
                step = delta;
            }
        }
        previous = true;
        previousStart = start;
        previousEnd.reset();
        if (c)
            previousEnd = e.timestamp + c->length - c->drop;
        else if (index.bytesPerFrame > 0)
            // The stream's time base counts frames for PCM in a movie.
            previousEnd = e.timestamp + av_rescale_q(e.size / index.bytesPerFrame, AVRational{1, index.sampleRate},
                                                     index.timeBase);
    }
    return presented >= 2;
}

std::optional<StreamDescription> MediaAsset::streamDescription(AssetTrack track) const
{
    const AVCodecParameters* par = impl_->stream(track)->codecpar;
    // The sample description of a track we can't identify carries no usable rate.
    if (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0)
        return std::nullopt;
    // Plain PCM comes with its full sample layout, so the reader can hand it on as stored.
    if (auto layout = detail::linearPcmLayout(*par)) {
        layout->coding = StreamDescription::Coding::pcm;
        layout->sourceBits = layout->bitsPerChannel;
        return layout;
    }
    StreamDescription description{static_cast<double>(par->sample_rate), par->ch_layout.nb_channels, false};
    description.channelLayout = detail::trustedLayout(par->ch_layout);
    switch (par->codec_id) {
    case AV_CODEC_ID_AAC: description.coding = StreamDescription::Coding::aac; break;
    case AV_CODEC_ID_ALAC: description.coding = StreamDescription::Coding::alac; break;
    case AV_CODEC_ID_FLAC: description.coding = StreamDescription::Coding::flac; break;
    case AV_CODEC_ID_MP3: description.coding = StreamDescription::Coding::mp3; break;
    case AV_CODEC_ID_OPUS: description.coding = StreamDescription::Coding::opus; break;
    default:
        // PCM a StreamDescription can't state (unsigned, A-law…) is still PCM
        // of its width; FFmpeg numbers every PCM codec below the first ADPCM one.
        if (par->codec_id >= AV_CODEC_ID_PCM_S16LE && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT)
            description.coding = StreamDescription::Coding::pcm;
        break;
    }
    if (par->bits_per_raw_sample > 0)
        description.sourceBits = par->bits_per_raw_sample;
    else if (description.coding == StreamDescription::Coding::pcm)
        description.sourceBits = av_get_bits_per_sample(par->codec_id);
    else if (description.coding == StreamDescription::Coding::alac || description.coding == StreamDescription::Coding::flac)
        description.sourceBits = par->bits_per_coded_sample;
    return description;
}

std::optional<std::string> MediaAsset::codecName(AssetTrack track) const
{
    const AVCodecID id = impl_->stream(track)->codecpar->codec_id;
    if (id == AV_CODEC_ID_NONE)
        return std::nullopt;
    return std::string(avcodec_get_name(id));
}

std::optional<std::string> MediaAsset::languageCode(AssetTrack track) const
{
    const AVDictionaryEntry* entry = av_dict_get(impl_->stream(track)->metadata, "language", nullptr, 0);
    if (!entry || !entry->value || !*entry->value)
        return std::nullopt;
    return std::string(entry->value);
}

std::optional<std::string> MediaAsset::extendedLanguageTag(AssetTrack track) const
{
    const std::optional<std::string> code = languageCode(track);
    return code ? std::optional(detail::extendedLanguageTag(*code)) : std::nullopt;
}

} // namespace media
