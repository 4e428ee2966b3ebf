// What of the video an audio file keeps: its tags, creation time, the chosen
// track's language, chapters and cover (as far as each format holds them), and
// our name rather than the library's; and "Original", which keeps AAC as it is.
#include "Convert.h"
#include "ExtractEngine.h"
#include "TempFolder.h"
#include "platform/media/MediaAsset.h"

#include "AudioAnalysis.h"
#include "MovieFixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

using fixture::Codec;

namespace {

// Serves both as the tags written into the movie and as the values expected back, so a key looked
// up with at() below has to be present here or the test throws. The accented names and the © sign
// also show that text outside ASCII survives unchanged.
const std::vector<std::pair<std::string, std::string>> sourceTags = {
    {"title", "Harbour at Dawn"},       {"artist", "Léa Martin"},     {"album", "Coastlines"},
    {"album_artist", "Martin & Sons"},  {"composer", "Léa Martin"},   {"date", "2021-06-05"},
    {"comment", "Filmed from the pier"}, {"genre", "Documentary"},     {"copyright", "© 2021 Léa Martin"},
    {"creation_time", "2021-06-05T14:03:00.000000Z"},
};

// The container's own tags as FFmpeg reads them back, any container.
std::map<std::string, std::string> containerTags(const std::filesystem::path& file)
{
    // Has to start as null, so that avformat_open_input allocates the context itself. When the
    // open fails nothing is left to free, and the empty map makes the tag comparisons fail.
    AVFormatContext* ctx = nullptr;
    std::map<std::string, std::string> tags;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0)
        return tags;
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last entry back
    // in moves on to the next.
    while ((e = av_dict_get(ctx->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
        tags[e->key] = e->value;
    // Ogg keeps the comments with the stream they belong to.
    if (avformat_find_stream_info(ctx, nullptr) >= 0)
        if (const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0); audio >= 0) {
            e = nullptr;
            // emplace keeps a key that is already there, so a tag of the container wins over the
            // stream's tag of the same name.
            while ((e = av_dict_get(ctx->streams[audio]->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
                tags.emplace(e->key, e->value);
        }
    // Closing frees the dictionaries. The map holds its own copies of the strings, so it outlives
    // them.
    avformat_close_input(&ctx);
    return tags;
}

// Both members stay empty when the file can't be opened or holds neither chapters nor a picture.
struct Extras {
    std::vector<std::pair<double, std::string>> chapters; // start in seconds, title
    std::vector<std::uint8_t> cover;
};

// Chapters and attached picture of any container, as FFmpeg reads them.
Extras extrasOf(const std::filesystem::path& file)
{
    Extras extras;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0)
        return extras;
    avformat_find_stream_info(ctx, nullptr);
    for (unsigned i = 0; i < ctx->nb_chapters; ++i) {
        const AVChapter* c = ctx->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        // Chapter starts count in the chapter's own time base: a start of 600 at 1/1000 becomes
        // 0.6 s. A chapter without a title gives an empty string instead of a null pointer.
        extras.chapters.emplace_back(static_cast<double>(c->start) * av_q2d(c->time_base), title ? title->value : "");
    }
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            // The packet belongs to the stream, so its bytes are copied out before the file is
            // closed. With several pictures the last one stays.
            const AVPacket& p = ctx->streams[i]->attached_pic;
            extras.cover.assign(p.data, p.data + p.size);
        }
    avformat_close_input(&ctx);
    return extras;
}

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inspects the movie, picks the track and runs a batch of that one job. A failed EXPECT doesn't
// end the test, so on failure this returns an empty path, which callers must check before they
// read the file.
std::filesystem::path extract(const std::filesystem::path& movie, AudioKind kind, AudioQuality quality,
                              std::int64_t track, const std::filesystem::path& folder)
{
    AudioJob job = ExtractEngine::inspect(movie);
    // The message is evaluated only when the check fails, which is when issue holds a value, so
    // the dereference is valid.
    EXPECT_FALSE(job.issue) << *job.issue;
    // Counted from zero, so 1 is the second track. It has to be set before the job is copied into
    // the batch.
    job.track = track;
    AudioSettings settings;
    settings.kind = kind;
    settings.quality = quality;
    auto results = ExtractEngine::batch({job}, settings, folder, {}, {}, {nullptr, 0, 1});
    EXPECT_TRUE(results.size() == 1 && results[0].output) << (results.empty() ? "" : results[0].issue.value_or(""));
    return results.empty() || !results[0].output ? std::filesystem::path() : *results[0].output;
}

class Identity : public testing::TestWithParam<AudioKind> {};

} // namespace

// One movie with two languages, chapters and a cover goes through each format. The tags are
// compared for all of them, chapters and cover for all but WAV and AIFF, and M4A is also read back
// with our own reader.
TEST_P(Identity, TheVideosTagsReachWhatTheFormatHolds)
{
    const AudioKind kind = GetParam();
    TempFolder folder;
    const std::filesystem::path movie = folder / "harbour.mp4";
    fixture::writeMovie(movie, {.seconds = 2.0,
                                .audio = {{.language = "fre"}, {.language = "eng"}},
                                .chapters = {0.0, 0.6, 1.3},
                                .tags = sourceTags,
                                .cover = true});
    // The second track, so the language shows it follows the choice.
    const std::filesystem::path out = extract(movie, kind, AudioQuality::standard, 1, folder.path());
    ASSERT_FALSE(out.empty());
    // FFmpeg's libraries sign files as "Lavf" and "Lavc" with a version. Searching the raw bytes
    // also finds a signature in places the tag reader doesn't report.
    EXPECT_EQ(contents(out).find("Lav"), std::string::npos) << "the library named itself";

    // Not const, because the comparison uses operator[]: a missing tag reads as an empty string
    // and fails there, without a separate lookup.
    std::map<std::string, std::string> tags = containerTags(out);
    const bool vorbis = kind == AudioKind::flac || kind == AudioKind::opus;
    const std::map<std::string, std::string> source(sourceTags.begin(), sourceTags.end());
    // The keys each format has a place for, by the names FFmpeg reads them back as.
    std::vector<std::pair<std::string, std::string>> expected;
    if (kind == AudioKind::m4a) {
        for (const char* key : {"title", "artist", "album", "album_artist", "composer", "date", "comment", "genre",
                                "copyright", "creation_time"})
            expected.emplace_back(key, source.at(key));
        expected.emplace_back("encoder", "TovoExtract " TOVO_VERSION);
    } else if (kind == AudioKind::wav) {
        // Album artist, composer and creation time aren't expected from a WAV.
        for (const char* key : {"title", "artist", "album", "date", "comment", "genre", "copyright"})
            expected.emplace_back(key, source.at(key));
        expected.emplace_back("encoder", "TovoExtract " TOVO_VERSION);
    } else if (kind == AudioKind::mp3 || vorbis) {
        // ID3v2 frames and Vorbis comments, read back by FFmpeg's usual names
        // (the comments in upper case, as they are stored).
        for (const char* key : {"title", "artist", "album", "album_artist", "composer", "date", "comment", "genre",
                                "copyright"})
            expected.emplace_back(key, source.at(key));
        expected.emplace_back("encoder", "TovoExtract " TOVO_VERSION);
        // The second track's language. "fre" here would mean that the first track's tag was taken.
        expected.emplace_back("language", "eng");
        // Runs after encoder and language are added, so they are raised too: "title" is looked up
        // as "TITLE", "language" as "LANGUAGE". The cast to unsigned char is needed because
        // toupper is undefined for negative values.
        if (vorbis)
            for (auto& [key, value] : expected)
                if (key != "album_artist") // FFmpeg reads ALBUMARTIST by its own name
                    for (char& c : key)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
        // Here the artist comes back under "author", and four text tags are all that is expected.
        expected = {{"title", source.at("title")}, {"author", source.at("artist")},
                    {"comment", source.at("comment")}, {"copyright", source.at("copyright")}};
    }
    // Only the expected keys are compared, so further tags in the file don't fail the test.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(tags[key], value) << key;

    if (kind == AudioKind::wav || kind == AudioKind::aiff)
        return;
    // Chapters and cover as FFmpeg reads them back.
    const Extras extras = extrasOf(out);
    // Has to stop the test on a mismatch, since the loop below indexes three entries.
    ASSERT_EQ(extras.chapters.size(), 3u);
    const std::vector<std::pair<double, std::string>> chapters{{0.0, "Chapter 1"}, {0.6, "Chapter 2"},
                                                               {1.3, "Chapter 3"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(extras.chapters[i].first, chapters[i].first, 0.001) << i;
        EXPECT_EQ(extras.chapters[i].second, chapters[i].second) << i;
    }
    // Compared byte for byte, so the picture must be carried over without being encoded again.
    EXPECT_EQ(extras.cover, fixture::coverJpeg());
    if (kind != AudioKind::m4a)
        return;
    // Read back with our own reader: chapters, cover, the chosen track's language.
    media::MediaAsset asset = media::MediaAsset::open(out);
    const media::MediaAsset original = media::MediaAsset::open(movie);
    EXPECT_EQ(asset.chapters(), original.chapters());
    ASSERT_TRUE(asset.cover());
    EXPECT_EQ(asset.cover()->bytes, fixture::coverJpeg());
    // The output's first track is the movie's second, hence "eng" at index 0.
    EXPECT_EQ(asset.storedLanguage(asset.audioTracks().at(0)), "eng");
    EXPECT_EQ(asset.tags().creationTime, source.at("creation_time"));
}

// Takes every case of AudioKind, so a new format is tested as soon as it is listed; without a
// branch of its own above it gets the expectations of the last one. The extension becomes the end
// of the test's name.
INSTANTIATE_TEST_SUITE_P(Kind, Identity, testing::ValuesIn(AudioKind::allCases),
                         [](const auto& info) { return std::string(AudioKind(info.param).ext()); });

namespace {

// The time is in 1/48000 s whatever the file's own time base, so packets of two files can be
// compared directly.
struct Packet {
    std::int64_t pts;
    std::string data;
    bool operator==(const Packet&) const = default;
};

// Reads the compressed packets in file order without decoding them, which shows whether the audio
// was copied or encoded again.
std::vector<Packet> audioPackets(const std::filesystem::path& file)
{
    AVFormatContext* ctx = nullptr;
    std::vector<Packet> packets;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0)
        return packets;
    const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(ctx, p) >= 0) {
        // Rescaling takes the container's time base out of the comparison: a pts of 1000 at 1/1000
        // becomes 48000. Packets of other streams are passed over.
        if (p->stream_index == audio)
            packets.push_back({av_rescale_q(p->pts, ctx->streams[audio]->time_base, AVRational{1, 48000}),
                               std::string(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size))});
        // Needed for skipped packets as well, since each read hands over a new reference to the
        // data.
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&ctx);
    return packets;
}

} // namespace

TEST(Original, AacIsCopiedPacketForPacketWithItsOwnLength)
{
    TempFolder folder;
    const std::filesystem::path movie = folder / "clip.mp4";
    fixture::writeMovie(movie, {.seconds = 2.3, .audio = {{.codec = Codec::aac, .channels = 2, .sampleRate = 48000}}});
    const std::filesystem::path out = extract(movie, AudioKind::m4a, AudioQuality::original, 0, folder.path());
    ASSERT_FALSE(out.empty());
    const std::vector<Packet> source = audioPackets(movie);
    // Two empty lists would compare as equal, so the source must be known to have packets.
    ASSERT_FALSE(source.empty());
    EXPECT_TRUE(audioPackets(out) == source) << "the packets differ";
    const fixture::DecodedAudio a = fixture::decodeAudioFile(movie);
    const fixture::DecodedAudio b = fixture::decodeAudioFile(out);
    EXPECT_EQ(b.sampleRate, 48000);
    // Equal packets alone don't give equal length. 2.3 s at 48 kHz is 110400 frames, about 107.8
    // AAC packets of 1024, so the container has to say how much of the padded audio plays.
    EXPECT_EQ(b.frames(), a.frames());
    EXPECT_EQ(b.samples, a.samples);
}

// Each row names the codec and rate expected in the output. AIFF stores its samples big-endian, so
// a 16-bit little-endian source keeps its depth but changes byte order.
TEST(Original, PcmKeepsTheSourcesRateAndDepth)
{
    struct Row {
        const char* name;
        fixture::AudioTrackSpec track;
        AudioKind kind;
        const char* codec;
        int rate;
    };
    const Row rows[] = {
        {"96 kHz 24-bit to WAV", {.codec = Codec::pcm_s24le, .sampleRate = 96000}, AudioKind::wav, "pcm_s24le", 96000},
        {"44.1 kHz 16-bit to AIFF", {.codec = Codec::pcm_s16le, .sampleRate = 44100}, AudioKind::aiff, "pcm_s16be",
         44100},
        // Lossy audio has no depth of its own: 16 bits.
        {"AAC to WAV", {.codec = Codec::aac, .sampleRate = 32000}, AudioKind::wav, "pcm_s16le", 32000},
        // What can't be copied into an M4A is encoded as High.
        {"PCM to M4A", {.codec = Codec::pcm_s24le, .sampleRate = 96000}, AudioKind::m4a, "aac", 44100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, because every row writes its movie under the same name.
        TempFolder folder;
        const std::filesystem::path movie = folder / "clip.mov";
        fixture::writeMovie(movie, {.seconds = 1.0, .audio = {row.track}});
        const std::filesystem::path out = extract(movie, row.kind, AudioQuality::original, 0, folder.path());
        ASSERT_FALSE(out.empty());
        const fixture::DecodedAudio decoded = fixture::decodeAudioFile(out);
        EXPECT_EQ(decoded.codec, row.codec);
        EXPECT_EQ(decoded.sampleRate, row.rate);
        if (row.kind == AudioKind::m4a) {
            // A wide margin around 256 kbps, from 166400 to 345600 bits per second, as the rate
            // measured over one second of audio can lie well off the nominal one.
            EXPECT_NEAR(static_cast<double>(decoded.bitRate), 256000.0, 0.35 * 256000);
        }
    }
}
