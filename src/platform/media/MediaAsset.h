#pragma once

#include "ChannelLayout.h"
#include "MediaTags.h"

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace media {

struct AudioFileSettings;

struct TrackIndex;

// The basic facts of an audio track's stream. Rate, channel count and layout
// are what the decoder gives for the track's first packets (the container's
// claims only where those can't be decoded); for plain PCM, which has no
// decoder to ask, the sample entry's, with its full sample layout. For a
// compressed stream the sample layout fields are left at their defaults.
struct StreamDescription {
    double sampleRate = 0;
    std::int64_t channelsPerFrame = 0;
    bool isLinearPCM = false;
    int bitsPerChannel = 0;
    bool isFloat = false;
    bool isBigEndian = false;
    bool isNonInterleaved = false;
    // Where the channels belong; left empty, the standard layout of the count.
    ChannelLayout channelLayout{};
    // How the track is stored, and its depth in bits where it has one (PCM,
    // lossless codecs; 0 for lossy ones).
    enum class Coding { other, pcm, aac, alac, flac, mp3, opus };
    Coding coding = Coding::other;
    int sourceBits = 0;

    ChannelLayout layout() const
    {
        return channelLayout.channels() == channelsPerFrame && channelsPerFrame > 0
                   ? channelLayout
                   : ChannelLayout::standard(static_cast<int>(channelsPerFrame));
    }
};

// The memory a shared track index holds.
std::int64_t trackIndexBytes(const TrackIndex& index);
// The packets the track presents by its index (none outside its edit list):
// what the share of damaged packets is counted against.
std::int64_t presentedPackets(const TrackIndex& index);
// Whether every presented packet starts where the ones before it end (as the
// edit list cuts them), so that a frame's place in the track can be found
// from its timestamp alone. Joined files can break this (a packet stamped 1
// frame long that decodes to 1024), and fragmented ones may not list their
// packets up front.
bool hasContinuousTimestamps(const TrackIndex& index);

// One track of an asset; index is the container's stream index.
struct AssetTrack {
    int index = -1;
};

// An opened movie file. Opening reads the container's headers and decodes the
// first packets of each compressed audio track, for the shape of its stream;
// the file is not scanned. Every operation that fails throws MediaError.
//
// The first AssetReader made for an asset reads through the asset's own view
// of the file. The queries below read only what the headers said, so they may
// be made before that reader starts reading, but not while it reads.
class MediaAsset {
public:
    // The stop token interrupts a blocking open or read.
    static MediaAsset open(const std::filesystem::path& path, std::stop_token stop = {});

    MediaAsset(MediaAsset&&) noexcept;
    MediaAsset& operator=(MediaAsset&&) noexcept;
    ~MediaAsset();

    const std::filesystem::path& path() const;

    // Tracks of each type in container order. Cover art stored as a video stream is not a video track.
    std::vector<AssetTrack> videoTracks() const;
    std::vector<AssetTrack> audioTracks() const;
    double durationSeconds() const;
    // How long the track's own sample table says it plays; 0 when it doesn't say.
    double trackDurationSeconds(AssetTrack track) const;
    // What the index alone tells of a track that can't be extracted: it lists
    // no packet and the file holds nothing more (an initialisation segment, a
    // header that lists none), or it promises bytes past the file's end (a copy
    // or download cut short).
    bool holdsNoSamples(AssetTrack track) const;
    bool cutShort(AssetTrack track) const;
    // Bytes the demuxer holds for the index of every track: what each further
    // reader of the file costs before it reads anything.
    std::int64_t indexBytes() const;
    // The track's packet index, with what its edit list selects, to share
    // among readers that read by it (AssetReader's second constructor);
    // nothing when the track presents no packet or its last one can't be
    // read. Opens the file once more to read the track's first and last
    // packets. Throws MediaError.
    std::shared_ptr<const TrackIndex> trackIndex(AssetTrack track, std::stop_token stop = {}) const;

    // Absent when the container gives no usable description of the stream.
    std::optional<StreamDescription> streamDescription(AssetTrack track) const;
    // FFmpeg's short name of the track's codec ("aac", "pcm_s24le", "alac"); absent when unknown.
    std::optional<std::string> codecName(AssetTrack track) const;
    // The track's language as an extended language tag ("en", "fr", "haw", "und"); absent when untagged.
    std::optional<std::string> extendedLanguageTag(AssetTrack track) const;
    // The track's language code as the container stores it ("eng", "fre", "und"); absent when untagged.
    std::optional<std::string> languageCode(AssetTrack track) const;

    // The movie's own tags (title, artist, …, creation time), its chapters and
    // its cover picture, and a track's language as the container stores it
    // (ISO 639-2, "fre"; empty when untagged or "und").
    MediaTags tags() const;
    std::vector<Chapter> chapters() const;
    std::optional<CoverArt> cover() const;
    std::string storedLanguage(AssetTrack track) const;

    struct Impl;

private:
    friend class AssetReader;
    friend bool drawsDecoderState(const MediaAsset&, AssetTrack, const std::shared_ptr<const TrackIndex>&,
                                  std::int64_t, std::int64_t, int, std::stop_token);
    friend void copyTrack(const MediaAsset&, AssetTrack, int, const AudioFileSettings&, const MediaIdentity&,
                          const std::function<void(double)>&, std::stop_token);
    explicit MediaAsset(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
