// FLAC, MP3 and Opus from every kind of source track: a valid file of the
// format's rate and channels, exactly as long as the source, with the
// source's sound; a track already in the codec copied packet for packet by
// Original; FLAC equal to WAV sample for sample; Speech's one channel.
#include "Convert.h"
#include "ExtractEngine.h"
#include "OutputFormat.h"
#include "TempFolder.h"

#include "AudioAnalysis.h"
#include "MovieFixture.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using fixture::Codec;

namespace {

// Gives a whole number of frames at the rates used here: 24000 at 16 kHz, 66150 at 44.1 kHz, 72000
// at 48 kHz and 144000 at 96 kHz. Expected lengths can therefore be compared exactly.
constexpr double seconds = 1.5;

struct Source {
    // Becomes part of the test name, so it may hold letters and digits only.
    const char* name;
    const char* file;
    fixture::AudioTrackSpec track;
    // Compared with the output codec to tell whether Original should copy the track.
    const char* codec; // FFmpeg's name of the track's codec
};

// Later tests pick entries by position: 0 for stereo AAC, 1 for 5.1 AAC and 3 for 24-bit PCM. Add
// new sources at the end, or those tests change their subject.
const Source sources[] = {
    {"AacStereo", "clip.mp4", {.codec = Codec::aac, .channels = 2, .sampleRate = 48000}, "aac"},
    // Channel 3 is the LFE, which keeps only a low tone.
    {"Aac51", "clip.mp4",
     {.codec = Codec::aac, .channels = 6, .sampleRate = 48000, .frequencies = {300, 500, 700, 60, 1100, 1300}},
     "aac"},
    {"AacMono", "clip.mp4", {.codec = Codec::aac, .channels = 1, .sampleRate = 44100}, "aac"},
    {"Pcm24", "clip.mov", {.codec = Codec::pcm_s24le, .channels = 2, .sampleRate = 96000}, "pcm_s24le"},
    {"Mp3InMp4", "clip.mp4", {.codec = Codec::mp3, .channels = 2, .sampleRate = 44100}, "mp3"},
    {"OpusInMp4", "clip.mp4", {.codec = Codec::opus, .channels = 2, .sampleRate = 48000}, "opus"},
    {"FlacInMp4", "clip.mp4", {.codec = Codec::flac, .channels = 2, .sampleRate = 48000}, "flac"},
};

struct Row {
    Source source;
    AudioKind kind;
    AudioQuality quality;
};

// Lets GoogleTest name the row in a failure instead of dumping its bytes; it must stay in Row's
// namespace to be found.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.source.name << " to " << row.kind.rawValue() << " " << row.quality.rawValue();
}

// Source, extension and quality together make the name unique, which GoogleTest requires within a
// suite.
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return std::string(info.param.source.name) + "To" + info.param.kind.ext()
         + std::string(info.param.quality.rawValue());
}

// Crosses 7 sources with 3 formats and 2 qualities, which makes 42 rows. Standard forces an
// encode, while Original may copy.
std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const Source& source : sources)
        for (AudioKind kind : {AudioKind::flac, AudioKind::mp3, AudioKind::opus})
            for (AudioQuality quality : {AudioQuality::standard, AudioQuality::original})
                all.push_back({source, kind, quality});
    return all;
}

// The kind is set first, so applyPreset already sees it when it fills in the rest. Tests read the
// resulting rate back from the settings.
AudioSettings settingsOf(AudioKind kind, AudioQuality quality)
{
    AudioSettings settings;
    settings.kind = kind;
    applyPreset(settings, quality);
    return settings;
}

// Inspects the movie and runs it as a batch of one. Without an issue pointer a missing output
// counts as a test failure; with one, the issue is handed to the caller and failing is allowed.
// Either way an empty path means there is no file, so callers check for that before decoding.
std::filesystem::path extract(const std::filesystem::path& movie, const AudioSettings& settings,
                              const std::filesystem::path& folder, std::optional<std::string>* issue = nullptr)
{
    AudioJob job = ExtractEngine::inspect(movie);
    EXPECT_FALSE(job.issue) << *job.issue;
    auto results = ExtractEngine::batch({job}, settings, folder, {}, {}, {nullptr, 0, 1});
    if (results.size() != 1)
        return {};
    if (issue)
        *issue = results[0].issue;
    else
        EXPECT_TRUE(results[0].output) << results[0].issue.value_or("");
    return results[0].output.value_or(std::filesystem::path());
}

// Collects the packets of the audio stream as stored, without decoding, so two files can be
// compared byte for byte. A file that cannot be opened gives an empty list.
std::vector<std::string> audioPacketData(const std::filesystem::path& file)
{
    AVFormatContext* ctx = nullptr;
    std::vector<std::string> packets;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0)
        return packets;
    avformat_find_stream_info(ctx, nullptr);
    const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(ctx, p) >= 0) {
        // Packets of other streams are skipped, and so are empty ones, which carry no audio to
        // compare.
        if (p->stream_index == audio && p->size > 0)
            packets.emplace_back(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size));
        // Each av_read_frame hands over a reference to the packet's data; it must be released
        // before the next read or the buffer leaks.
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&ctx);
    return packets;
}

class FormatTable : public testing::TestWithParam<Row> {};

} // namespace

TEST_P(FormatTable, GivesTheFormatsFileOfTheSourcesLengthAndSound)
{
    const Row& row = GetParam();
    const OutputFormat& format = outputFormat(row.kind);
    TempFolder folder;
    const std::filesystem::path movie = folder / row.source.file;
    fixture::writeMovie(movie, {.seconds = seconds, .audio = {row.source.track}});
    const AudioSettings settings = settingsOf(row.kind, row.quality);
    const std::filesystem::path out = extract(movie, settings, folder.path());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.extension(), "." + row.kind.ext());

    // The decoded source is the yardstick for copies, whose length must equal what the source
    // itself decodes to.
    const fixture::DecodedAudio source = fixture::decodeAudioFile(movie);
    const fixture::DecodedAudio decoded = fixture::decodeAudioFile(out);
    const std::string codec = row.kind == AudioKind::flac ? "flac" : row.kind == AudioKind::mp3 ? "mp3" : "opus";
    // True for rows such as Mp3InMp4 to MP3 at Original. The AAC and PCM sources are always
    // encoded here, as none of the three formats uses their codec.
    const bool copied = row.quality == AudioQuality::original && codec == row.source.codec;
    EXPECT_EQ(decoded.codec, codec);

    const int channels = row.source.track.channels;
    // A format limited to mono or stereo turns 6 channels into 2 but leaves 1 as 1; the others
    // keep the source's count.
    EXPECT_EQ(decoded.channels, format.channels == OutputFormat::Channels::monoOrStereo ? std::min(channels, 2)
                                                                                        : channels);
    int rate = format.lossless() ? static_cast<int>(settings.rate) : static_cast<int>(format.fixedRate);
    // Overrides the rate just chosen: a copy cannot change it, and a lossless Original keeps the
    // source's. Pcm24 to FLAC at Original therefore expects 96000 Hz and 144000 frames.
    if (copied || (format.lossless() && row.quality == AudioQuality::original))
        rate = row.source.track.sampleRate;
    EXPECT_EQ(decoded.sampleRate, rate);
    // 24 bits are expected just for the 24-bit PCM source at Original; the remaining FLAC rows
    // expect 16.
    if (row.kind == AudioKind::flac)
        EXPECT_EQ(decoded.bitsPerSample,
                  row.quality == AudioQuality::original && row.source.track.codec == Codec::pcm_s24le ? 24 : 16);

    // Exactly the source's length: a copy as long as the source decodes, an
    // encode the length of the track at the file's rate.
    if (copied)
        EXPECT_EQ(decoded.frames(), source.frames());
    else
        EXPECT_EQ(decoded.frames(), std::llround(seconds * rate));

    // Channel 0 still carries the source's channel 0 (a fold to stereo keeps
    // the front left on the left).
    const double tone = row.source.track.frequencies.empty() ? fixture::toneFrequency(0, 0)
                                                             : row.source.track.frequencies[0];
    // The tone comes from the source's own list when it has one, such as 300 Hz for Aac51, and
    // otherwise from the fixture's default for track 0, channel 0.
    EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), tone, 3.0);
    if (copied) {
        const std::vector<std::string> a = audioPacketData(movie);
        const std::vector<std::string> b = audioPacketData(out);
        // Fatal, because the loop indexes both lists by the same number.
        ASSERT_EQ(b.size(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_TRUE(a[i] == b[i]) << "packet " << i << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, FormatTable, testing::ValuesIn(rows()), rowName);

TEST(FormatTable, FlacHoldsTheSamplesWavHoldsAtTheSameSettings)
{
    // One source has six channels and the other has 24 bits at 96 kHz, so channel order, speaker
    // positions and depth are all put to the test.
    for (const Source& source : {sources[1], sources[3]}) {
        SCOPED_TRACE(source.name);
        for (AudioQuality quality : {AudioQuality::small, AudioQuality::high, AudioQuality::original}) {
            TempFolder folder;
            const std::filesystem::path movie = folder / source.file;
            fixture::writeMovie(movie, {.seconds = seconds, .audio = {source.track}});
            const std::filesystem::path wav = extract(movie, settingsOf(AudioKind::wav, quality), folder.path());
            const std::filesystem::path flac = extract(movie, settingsOf(AudioKind::flac, quality), folder.path());
            ASSERT_FALSE(wav.empty() || flac.empty());
            const fixture::DecodedAudio a = fixture::decodeAudioFile(wav);
            const fixture::DecodedAudio b = fixture::decodeAudioFile(flac);
            EXPECT_EQ(b.sampleRate, a.sampleRate);
            EXPECT_EQ(b.bitsPerSample, a.bitsPerSample);
            // A mask of 0 means the WAV names no speaker positions, so there is nothing to hold
            // the FLAC to.
            if (a.channelMask != 0)
                EXPECT_EQ(b.channelMask, a.channelMask) << "the speaker positions";
            // Exact equality with no tolerance: FLAC is lossless, so any difference comes from the
            // steps before the encoder.
            EXPECT_TRUE(b.samples == a.samples) << "the samples differ";
        }
    }
}

TEST(FormatTable, FlacStatesItsLengthAndTheMd5OfItsSamples)
{
    TempFolder folder;
    const std::filesystem::path movie = folder / "clip.mp4";
    fixture::writeMovie(movie, {.seconds = seconds, .audio = {sources[0].track}});
    const std::filesystem::path out = extract(movie, settingsOf(AudioKind::flac, AudioQuality::standard),
                                              folder.path());
    ASSERT_FALSE(out.empty());
    AVFormatContext* ctx = nullptr;
    ASSERT_GE(avformat_open_input(&ctx, out.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    const AVCodecParameters& par = *ctx->streams[0]->codecpar;
    // The FLAC stream information block is 34 bytes: 18 bytes of fields, then the 16-byte MD5. The
    // size is checked before that many bytes are copied.
    ASSERT_GE(par.extradata_size, 34);
    // Copied out because closing the input frees the stream, and par with it.
    std::vector<std::uint8_t> info(par.extradata, par.extradata + 34);
    avformat_close_input(&ctx);
    std::uint64_t total = 0;
    // Joins bytes 13 to 17, 40 bits with the highest byte first. The sample count is the low 36
    // bits; the top four belong to the field before it and are masked off below. For 72000 samples
    // the last three bytes are 01 19 40 in hexadecimal.
    for (int i = 13; i < 18; ++i)
        total = total << 8 | info[static_cast<std::size_t>(i)];
    EXPECT_EQ(total & 0xFFFFFFFFFull, static_cast<std::uint64_t>(std::llround(seconds * 48000)));
    // An MD5 of sixteen zero bytes is how FLAC says that none was computed.
    EXPECT_NE(std::count(info.begin() + 18, info.end(), 0), 16) << "no MD5";

    // The MD5 is over the samples as stored: 16-bit little-endian, interleaved.
    const fixture::DecodedAudio decoded = fixture::decodeAudioFile(out);
    std::vector<std::uint8_t> pcm;
    // Frames outside and channels inside give the interleaved order that the MD5 is defined over.
    for (std::int64_t i = 0; i < decoded.frames(); ++i)
        for (int c = 0; c < decoded.channels; ++c) {
            // Undoes the decoder's scaling: -1.0 becomes -32768, and the highest sample, 32767 /
            // 32768, becomes 32767, so the cast stays in range.
            const auto v = static_cast<std::int16_t>(std::lrint(decoded.samples[c][i] * 32768.0));
            // Low byte first: a sample of -2 is pushed as FE, then FF.
            pcm.push_back(static_cast<std::uint8_t>(v));
            pcm.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    std::uint8_t md5[16];
    av_md5_sum(md5, pcm.data(), pcm.size());
    EXPECT_TRUE(std::equal(md5, md5 + 16, info.begin() + 18));
}

TEST(FormatTable, SpeechIsOneChannelWhereEveryChannelIsHeard)
{
    for (AudioKind kind : AudioKind::allCases) {
        SCOPED_TRACE(kind.rawValue());
        TempFolder folder;
        const std::filesystem::path movie = folder / "talk.mp4";
        // Each channel has its own tone, so the mono result shows which of the two went into it.
        fixture::writeMovie(movie, {.seconds = seconds, .audio = {{.channels = 2, .frequencies = {440, 1250}}}});
        const std::filesystem::path out = extract(movie, settingsOf(kind, AudioQuality::speech), folder.path());
        ASSERT_FALSE(out.empty());
        const fixture::DecodedAudio decoded = fixture::decodeAudioFile(out);
        const OutputFormat& format = outputFormat(kind);
        EXPECT_EQ(decoded.channels, 1);
        // Lossless formats drop to 16 kHz for speech, while the others keep the one rate they
        // have.
        EXPECT_EQ(decoded.sampleRate, format.lossless() ? 16000 : format.fixedRate);
        if (format.lossless())
            EXPECT_EQ(decoded.bitsPerSample, 16);
        else {
            // By the file's size, which Ogg states nowhere else; Opus spends
            // more than asked on steady tones, as it does for FFmpeg's own runs.
            const double rate = static_cast<double>(std::filesystem::file_size(out)) * 8 / seconds;
            // File size times 8 over the duration counts the container's own bytes too, which is
            // one more reason for such wide bounds.
            EXPECT_GT(rate, 0.5 * static_cast<double>(format.speechBitRate));
            EXPECT_LT(rate, 1.8 * static_cast<double>(format.speechBitRate));
        }
        // Keeping just one channel would leave the other tone near zero, and an uneven mix would
        // move the ratio away from 1; it may lie between 0.75 and 1.25.
        const double left = fixture::toneLevel(decoded.samples[0], decoded.sampleRate, 440);
        const double right = fixture::toneLevel(decoded.samples[0], decoded.sampleRate, 1250);
        EXPECT_GT(left, 0.15);
        EXPECT_GT(right, 0.15);
        EXPECT_NEAR(left / right, 1.0, 0.25) << "the channels are not mixed alike: " << left << " and " << right;
    }
}

TEST(FormatTable, ATrackWiderThanTheFormatIsFoldedOrRefusedPlainly)
{
    TempFolder folder;
    const std::filesystem::path movie = folder / "wide.mov";
    // Ten channels with no known layout exceed what FLAC holds and give no speaker positions to
    // guide a fold to stereo.
    fixture::writeMovie(movie, {.seconds = 1.0,
                                .audio = {{.codec = Codec::pcm_s16le,
                                           .channels = 10,
                                           .frequencies = {300, 500, 700, 900, 1100, 1300, 1500, 1700, 1900, 2100},
                                           .layout = "unknown"}}});
    // Passing this to extract lets the refusal come back as text instead of failing the test
    // there.
    std::optional<std::string> issue;
    const std::filesystem::path flac =
        extract(movie, settingsOf(AudioKind::flac, AudioQuality::standard), folder.path(), &issue);
    EXPECT_TRUE(flac.empty());
    EXPECT_EQ(issue.value_or(""),
              "This track has more channels than a FLAC file holds (8 at most). Choose WAV to keep them all.");
    // Listed before the Opus run writes to the same folder, so the movie must be the sole entry.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"wide.mov"}) << "something was left behind";

    // Called without an issue pointer, so this time a refusal is a failure: Opus must fold the ten
    // channels to two.
    const std::filesystem::path opus = extract(movie, settingsOf(AudioKind::opus, AudioQuality::standard),
                                               folder.path());
    ASSERT_FALSE(opus.empty());
    EXPECT_EQ(fixture::decodeAudioFile(opus).channels, 2);
}
