// One file on several threads: as exact as the sequential run (bit for bit for
// PCM and FLAC, sample-exact and seamless for AAC and Opus), and stopping and
// failing as it does.
#include "Convert.h"
#include "ExtractEngine.h"
#include "TempFolder.h"
#include "ToolError.h"

#include "AudioAnalysis.h"
#include "FfmpegCommand.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stop_token>

using fixture::Codec;
using fixture::Content;

namespace {

std::vector<char> bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

AudioSettings settingsOf(AudioKind kind, std::int64_t rate = 44100, std::int64_t bits = 16)
{
    AudioSettings settings;
    settings.kind = kind;
    settings.rate = rate;
    settings.bits = bits;
    return settings;
}

struct Extracted {
    std::filesystem::path file;
    ConversionTrace trace;
};

Extracted extract(const std::filesystem::path& movie, const AudioSettings& settings,
                  const std::filesystem::path& folder, int threads)
{
    std::filesystem::create_directories(folder);
    const AudioJob job = ExtractEngine::inspect(movie);
    EXPECT_FALSE(job.issue) << *job.issue;
    Extracted out;
    out.file = convert(job, settings, folder / ("clip." + settings.kind.ext()), {}, {}, &out.trace, {}, threads);
    return out;
}

struct PcmCase {
    const char* name;
    fixture::AudioTrackSpec track;
    AudioSettings settings;
};

void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class SegmentedPcm : public testing::TestWithParam<PcmCase> {
protected:
    TempFolder folder;
};

const PcmCase pcmCases[] = {
    {"AacToWavSameRate", {.codec = Codec::aac, .noiseSubstitution = false}, settingsOf(AudioKind::wav, 48000, 24)},
    {"AacToWavResampled", {.codec = Codec::aac, .noiseSubstitution = false}, settingsOf(AudioKind::wav, 44100, 16)},
    {"PcmToAiffUpsampled", {.codec = Codec::pcm_s16le, .sampleRate = 44100}, settingsOf(AudioKind::aiff, 48000, 24)},
    {"SurroundAacToWav",
     {.codec = Codec::aac, .channels = 6, .frequencies = {300, 500, 700, 60, 1100, 1300}, .noiseSubstitution = false},
     settingsOf(AudioKind::wav, 48000, 16)},
};

} // namespace

TEST_P(SegmentedPcm, IsBitIdenticalToTheSequentialRun)
{
    const PcmCase& c = GetParam();
    const std::filesystem::path movie = folder / "source.mov";
    fixture::writeMovie(movie, {.seconds = 14.0, .audio = {c.track}});
    const Extracted one = extract(movie, c.settings, folder / "one", 1);
    const Extracted four = extract(movie, c.settings, folder / "four", 4);
    EXPECT_EQ(one.trace.segments, 1);
    EXPECT_GE(four.trace.segments, 2);
    const std::vector<char> expected = bytes(one.file);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(bytes(four.file) == expected) << "the segmented file differs";
}

INSTANTIATE_TEST_SUITE_P(Case, SegmentedPcm, testing::ValuesIn(pcmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An AAC track whose encoder used noise substitution decodes differently once
// read from its middle (its decoder's random state runs through the track):
// PCM from it is made sequentially, so that it is still the same to the bit.
TEST(SegmentedConversion, NoiseSubstitutionKeepsPcmSequential)
{
    TempFolder folder;
    const std::filesystem::path movie = folder / "source.mov";
    fixture::writeMovie(movie, {.seconds = 14.0, .audio = {{.codec = Codec::aac}}});
    const Extracted one = extract(movie, settingsOf(AudioKind::wav, 48000, 16), folder / "one", 1);
    const Extracted four = extract(movie, settingsOf(AudioKind::wav, 48000, 16), folder / "four", 4);
    EXPECT_EQ(four.trace.segments, 1);
    EXPECT_TRUE(bytes(four.file) == bytes(one.file));
}

namespace {

struct ThreadedFlacCase {
    const char* name;
    fixture::AudioTrackSpec track;
    std::int64_t rate;
    std::int64_t bits;
    int threads;
    double seconds = 14.0;
};

void PrintTo(const ThreadedFlacCase& c, std::ostream* os) { *os << c.name; }

class ThreadedFlac : public testing::TestWithParam<ThreadedFlacCase> {
protected:
    TempFolder folder;
};

// The MD5 ffmpeg's own decode of a FLAC file gives its samples, as STREAMINFO takes them.
std::string decodedMd5(const std::filesystem::path& flac, std::int64_t bits, const std::filesystem::path& out)
{
    if (!fixture::runFfmpeg({"-i", flac.string(), "-c:a", bits == 16 ? "pcm_s16le" : "pcm_s24le", "-f", "md5",
                             out.string()}))
        return "ffmpeg failed";
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line.rfind("MD5=", 0) == 0 ? line.substr(4) : line;
}

std::string storedMd5(const std::vector<char>& flac)
{
    // After "fLaC" and STREAMINFO's block header, 18 bytes into its body.
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 26; i < 42 && i < flac.size(); ++i) {
        hex += digits[static_cast<unsigned char>(flac[i]) >> 4];
        hex += digits[static_cast<unsigned char>(flac[i]) & 15];
    }
    return hex;
}

const ThreadedFlacCase threadedFlacCases[] = {
    // Noise substitution: the decoder's random state runs through the track.
    {"NoiseSubstituted16OnTwo", {.codec = Codec::aac}, 48000, 16, 2},
    {"NoiseSubstituted24OnThree", {.codec = Codec::aac}, 48000, 24, 3},
    {"NoiseSubstituted16OnMoreThanItsEncoders", {.codec = Codec::aac}, 48000, 16, 16},
    {"NoiseSubstituted24ShorterThanOneRun", {.codec = Codec::aac}, 48000, 24, 8, 0.6},
    {"AacToFlac24", {.codec = Codec::aac, .noiseSubstitution = false}, 48000, 24, 4},
    {"PcmToFlacResampled", {.codec = Codec::pcm_s16le, .sampleRate = 44100}, 48000, 16, 4},
    {"SurroundAacToFlac",
     {.codec = Codec::aac, .channels = 6, .frequencies = {300, 500, 700, 60, 1100, 1300}, .noiseSubstitution = false},
     44100, 16, 4},
};

} // namespace

// FLAC on every core: one reader, whatever its decoder, and the frames encoded
// side by side. The file is the one-thread run's byte for byte (frames
// renumbered, STREAMINFO's sizes, length and MD5 those of the whole), and its
// stored MD5 is that of its samples as ffmpeg decodes them.
TEST_P(ThreadedFlac, EncodedOnSeveralThreadsIsTheOneThreadFile)
{
    const ThreadedFlacCase& c = GetParam();
    const std::filesystem::path movie = folder / "source.mov";
    fixture::writeMovie(movie, {.seconds = c.seconds, .audio = {c.track}});
    const AudioSettings settings = settingsOf(AudioKind::flac, c.rate, c.bits);
    const Extracted one = extract(movie, settings, folder / "one", 1);
    const Extracted threaded = extract(movie, settings, folder / "threaded", c.threads);
    EXPECT_EQ(threaded.trace.segments, 1);
    const std::vector<char> expected = bytes(one.file);
    ASSERT_GT(expected.size(), 42u);
    EXPECT_TRUE(bytes(threaded.file) == expected) << "the file encoded on several threads differs";
    EXPECT_EQ(storedMd5(bytes(threaded.file)), decodedMd5(threaded.file, c.bits, folder / "decoded.md5"));
}

INSTANTIATE_TEST_SUITE_P(Case, ThreadedFlac, testing::ValuesIn(threadedFlacCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Noise substitution coded only late in the track, which the trial reads miss
// and which once made segments disagree at a seam: FLAC reads the track once,
// so the file is the sequential one.
TEST(SegmentedConversion, FlacOfNoiseCodedOnlyLateIsTheSequentialFile)
{
    TempFolder folder;
    const std::filesystem::path movie = folder / "source.mov";
    ASSERT_TRUE(fixture::runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono:d=48", "-f", "lavfi", "-i",
                                    "anoisesrc=r=48000:a=0.3:c=pink:d=12:seed=5", "-f", "lavfi", "-i",
                                    "testsrc=s=64x64:r=10:d=60", "-filter_complex",
                                    "[0:a][1:a]concat=n=2:v=0:a=1[a]", "-map", "2:v", "-map", "[a]", "-c:v",
                                    "mpeg4", "-c:a", "aac", "-b:a", "48k", movie.string()}));
    const AudioSettings settings = settingsOf(AudioKind::flac, 48000, 16);
    const Extracted one = extract(movie, settings, folder / "one", 1);
    const Extracted every = extract(movie, settings, folder / "every", 8);
    EXPECT_EQ(every.trace.segments, 1);
    EXPECT_TRUE(bytes(every.file) == bytes(one.file)) << "the file made on every core differs";
}

namespace {

// Signal to noise per 100 ms window of each channel against the source.
std::vector<double> windowSnr(const fixture::DecodedAudio& source, const fixture::DecodedAudio& output)
{
    std::vector<double> snr;
    const std::size_t window = static_cast<std::size_t>(source.sampleRate / 10);
    for (std::size_t ch = 0; ch < source.samples.size(); ++ch) {
        const auto& s = source.samples[ch];
        const auto& o = output.samples[ch];
        for (std::size_t at = 0; at + window <= std::min(s.size(), o.size()); at += window) {
            double signal = 0;
            double noise = 0;
            for (std::size_t i = at; i < at + window; ++i) {
                signal += double(s[i]) * s[i];
                noise += (double(o[i]) - s[i]) * (double(o[i]) - s[i]);
            }
            snr.push_back(noise > 0 ? 10 * std::log10(signal / noise) : 200);
        }
    }
    return snr;
}

} // namespace

namespace {

// The pages of an Ogg file as a reader checks them.
struct OggPage {
    std::uint32_t sequence = 0;
    std::int64_t granule = 0;
    std::uint8_t flags = 0;
    bool crcHolds = false;
};

std::vector<OggPage> oggPages(const std::filesystem::path& file)
{
    const std::vector<char> all = bytes(file);
    const auto* b = reinterpret_cast<const std::uint8_t*>(all.data());
    auto le = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | b[at + static_cast<std::size_t>(i)];
        return v;
    };
    std::vector<OggPage> pages;
    std::size_t at = 0;
    while (at + 27 <= all.size() && std::memcmp(b + at, "OggS", 4) == 0) {
        const std::size_t lacing = b[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < lacing; ++i)
            body += b[at + 27 + i];
        const std::size_t size = 27 + lacing + body;
        if (at + size > all.size())
            break;
        std::vector<std::uint8_t> page(b + at, b + at + size);
        std::fill(page.begin() + 22, page.begin() + 26, 0);
        std::uint32_t crc = 0;
        for (std::uint8_t byte : page) {
            crc ^= std::uint32_t(byte) << 24;
            for (int k = 0; k < 8; ++k)
                crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        }
        pages.push_back({static_cast<std::uint32_t>(le(at + 18, 4)), static_cast<std::int64_t>(le(at + 6, 8)),
                         b[at + 5], crc == le(at + 22, 4)});
        at += size;
    }
    EXPECT_EQ(at, all.size()) << "bytes after the last whole page";
    return pages;
}

struct LossyCase {
    const char* name;
    AudioKind kind;
    fixture::AudioTrackSpec track;
    AudioQuality quality = AudioQuality::standard;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class SegmentedLossy : public testing::TestWithParam<LossyCase> {};

const LossyCase lossyCases[] = {
    {"M4a", AudioKind::m4a, {.codec = Codec::pcm_s16le, .sampleRate = 44100, .content = Content::varied}},
    {"Opus", AudioKind::opus, {.codec = Codec::pcm_s16le, .sampleRate = 48000, .content = Content::varied}},
    {"Mp3", AudioKind::mp3, {.codec = Codec::pcm_s16le, .sampleRate = 44100, .content = Content::varied}},
};

} // namespace

// A long varied track (clicks that force short windows, glides, noise) made
// in segments: as long as the sequential file to the sample, no 100 ms
// window more than 1 dB worse than the sequential encode's worst, the median
// within 0.5 dB of its median, and the windows at each seam no worse than
// the worst elsewhere.
TEST_P(SegmentedLossy, IsSampleExactAndSeamless)
{
    const LossyCase& c = GetParam();
    TempFolder folder;
    const std::filesystem::path movie = folder / "source.mov";
    fixture::writeMovie(movie, {.video = false, .seconds = 75.0, .audio = {c.track}});
    // Inspection wants a video; the conversion doesn't.
    AudioJob job(movie, 75.0, {AudioTrackInfo("Track 1", c.track.channels)});
    const std::string ext = "." + c.kind.ext();
    AudioSettings settings = settingsOf(c.kind);
    settings.quality = c.quality;
    ConversionTrace oneTrace;
    ConversionTrace segmentedTrace;
    const std::filesystem::path one =
        convert(job, settings, folder / ("one" + ext), {}, {}, &oneTrace, {}, 1);
    const std::filesystem::path segmented =
        convert(job, settings, folder / ("segmented" + ext), {}, {}, &segmentedTrace, {}, 8);
    ASSERT_GE(segmentedTrace.segments, 2);

    const fixture::DecodedAudio source = fixture::decodeAudioFile(movie);
    const fixture::DecodedAudio a = fixture::decodeAudioFile(one);
    const fixture::DecodedAudio b = fixture::decodeAudioFile(segmented);
    ASSERT_EQ(a.sampleRate, source.sampleRate);
    ASSERT_EQ(b.channels, source.channels);
    EXPECT_EQ(a.frames(), source.frames());
    EXPECT_EQ(b.frames(), a.frames());

    const std::vector<double> sequential = windowSnr(source, a);
    const std::vector<double> parallel = windowSnr(source, b);
    const double worstSequential = *std::min_element(sequential.begin(), sequential.end());
    EXPECT_GE(*std::min_element(parallel.begin(), parallel.end()), worstSequential - 1.0);
    // A fresh encoder's rate control lags for seconds, which the worst window
    // alone can hide: the quiet end of the distribution must match too.
    auto quantile = [](std::vector<double> values, double q) {
        std::sort(values.begin(), values.end());
        return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
    };
    EXPECT_GE(quantile(parallel, 0.05), quantile(sequential, 0.05) - 1.0);
    EXPECT_GE(quantile(parallel, 0.5), quantile(sequential, 0.5) - 0.5);

    // The windows that touch a seam, against the worst of all the others.
    const std::size_t windowsPerChannel = sequential.size() / static_cast<std::size_t>(source.channels);
    const std::int64_t window = source.sampleRate / 10;
    std::vector<bool> atSeam(windowsPerChannel, false);
    for (std::int64_t boundary : segmentedTrace.boundaries) {
        for (std::int64_t at = boundary - 2048; at <= boundary + 2048; at += 1024) {
            if (at >= 0 && static_cast<std::size_t>(at / window) < windowsPerChannel)
                atSeam[static_cast<std::size_t>(at / window)] = true;
        }
    }
    double worstElsewhere = 200;
    for (std::size_t i = 0; i < parallel.size(); ++i)
        if (!atSeam[i % windowsPerChannel])
            worstElsewhere = std::min(worstElsewhere, parallel[i]);
    for (std::size_t i = 0; i < parallel.size(); ++i) {
        if (atSeam[i % windowsPerChannel]) {
            EXPECT_GE(parallel[i], worstElsewhere - 1.0) << "window " << i % windowsPerChannel << " at a seam";
        }
    }

    if (c.kind == AudioKind::opus) {
        // Every page checks out, numbered in order, and the pages end where
        // the sequential file's do: the writer counts granules as packets
        // arrive, whichever segment made them.
        // OpusHead, alone on the first page, names the channel mapping family in its byte 18.
        EXPECT_EQ(bytes(segmented).at(27 + 1 + 18), c.track.channels > 2 ? 1 : 0);
        const std::vector<OggPage> pages = oggPages(segmented);
        const std::vector<OggPage> expected = oggPages(one);
        ASSERT_EQ(pages.size(), expected.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(pages[i].crcHolds);
            EXPECT_EQ(pages[i].sequence, i);
            EXPECT_EQ(pages[i].granule, expected[i].granule);
            EXPECT_EQ(pages[i].flags, expected[i].flags);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Case, SegmentedLossy, testing::ValuesIn(lossyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Resampled on the way: the segments still meet exactly, so the length is the sequential run's.
TEST(SegmentedConversion, ResampledLossyHasTheSequentialLength)
{
    struct Row {
        AudioKind kind;
        int sourceRate;
        int rate;
    };
    for (const Row row :
         {Row{AudioKind::m4a, 48000, 44100}, Row{AudioKind::opus, 44100, 48000}, Row{AudioKind::mp3, 48000, 44100}}) {
        SCOPED_TRACE(row.kind.rawValue());
        TempFolder folder;
        const std::filesystem::path movie = folder / "source.mov";
        fixture::writeMovie(movie,
                            {.video = false, .seconds = 75.0,
                             .audio = {{.codec = Codec::pcm_s16le, .sampleRate = row.sourceRate}}});
        AudioJob job(movie, 75.0, {AudioTrackInfo("Track 1", 2)});
        const std::string ext = "." + row.kind.ext();
        ConversionTrace trace;
        const auto one = convert(job, settingsOf(row.kind), folder / ("one" + ext), {}, {}, nullptr, {}, 1);
        const auto segmented =
            convert(job, settingsOf(row.kind), folder / ("segmented" + ext), {}, {}, &trace, {}, 8);
        ASSERT_GE(trace.segments, 2);
        const fixture::DecodedAudio a = fixture::decodeAudioFile(one);
        const fixture::DecodedAudio b = fixture::decodeAudioFile(segmented);
        EXPECT_EQ(b.frames(), a.frames());
        EXPECT_EQ(a.frames(), 75 * row.rate);
        EXPECT_NEAR(fixture::dominantFrequency(b.samples[1], row.rate), fixture::toneFrequency(0, 1), 2.0);
    }
}

// Made by the sequential run, to the byte: a track too short to be worth its
// segments' pre-roll, and the encodes whose coding mode (libopus's SILK,
// hybrid or CELT, kept with hysteresis) may hang on everything before: low
// bit rates, and every multistream encode (5.1 in mapping family 1).
TEST(SegmentedConversion, OpusThatCantSettleIsMadeInOnePiece)
{
    struct Row {
        const char* name;
        double seconds;
        int channels;
        AudioQuality quality;
    };
    for (const Row row : {Row{"Short", 30.0, 2, AudioQuality::standard}, Row{"Surround", 75.0, 6, AudioQuality::high},
                          Row{"Small", 75.0, 2, AudioQuality::small}, Row{"Speech", 75.0, 1, AudioQuality::speech}}) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::filesystem::path movie = folder / "source.mov";
        fixture::writeMovie(movie, {.video = false, .seconds = row.seconds,
                                    .audio = {{.codec = Codec::pcm_s16le, .channels = row.channels}}});
        AudioJob job(movie, row.seconds, {AudioTrackInfo("Track 1", row.channels)});
        AudioSettings settings = settingsOf(AudioKind::opus);
        settings.quality = row.quality;
        ConversionTrace trace;
        const auto one = convert(job, settings, folder / "one.opus", {}, {}, nullptr, {}, 1);
        const auto every = convert(job, settings, folder / "every.opus", {}, {}, &trace, {}, 8);
        EXPECT_EQ(trace.segments, 1);
        EXPECT_TRUE(bytes(every) == bytes(one));
    }
}

// 75 seconds: long enough for both formats' segments (as above).
TEST(SegmentedConversion, StopEndsEveryThreadPromptlyAndLeavesNothing)
{
    for (AudioKind kind : {AudioKind::m4a, AudioKind::opus}) {
        SCOPED_TRACE(kind.rawValue());
        TempFolder folder;
        const std::filesystem::path movie = folder / "source.mov";
        fixture::writeMovie(movie, {.video = false, .seconds = 75.0, .audio = {{.codec = Codec::pcm_s16le}}});
        AudioJob job(movie, 75.0, {AudioTrackInfo("Track 1", 2)});
        std::filesystem::create_directory(folder / "out");
        std::stop_source stop;
        std::chrono::steady_clock::time_point asked;
        auto progress = [&](double fraction) {
            if (fraction > 0.2 && !stop.stop_requested()) {
                asked = std::chrono::steady_clock::now();
                stop.request_stop();
            }
        };
        EXPECT_THROW(convert(job, settingsOf(kind), folder / "out" / ("clip." + kind.ext()), progress,
                             stop.get_token(), nullptr, {}, 4),
                     CancellationError);
        ASSERT_TRUE(stop.stop_requested());
        const auto took = std::chrono::steady_clock::now() - asked;
        // Every thread checks between buffers; the sanitizer build is several times slower.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
        EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
    }
}

// The segment that meets the missing end fails the whole file with its own words.
TEST(SegmentedConversion, AFailingSegmentFailsTheFileAndLeavesNothing)
{
    TempFolder folder;
    const std::filesystem::path movie = folder / "source.mov";
    fixture::writeMovie(movie, {.video = false, .seconds = 30.0, .audio = {{.codec = Codec::pcm_s16le}},
                                .movflags = "+faststart"});
    std::filesystem::resize_file(movie, std::filesystem::file_size(movie) * 8 / 10);
    AudioJob job(movie, 30.0, {AudioTrackInfo("Track 1", 2)});
    std::filesystem::create_directory(folder / "out");
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        try {
            convert(job, settingsOf(AudioKind::wav), folder / "out" / "clip.wav", {}, {}, nullptr, {}, threads);
            ADD_FAILURE() << "a file cut short was saved";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.reason(), media::FailureReason::truncated);
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
    }
}
