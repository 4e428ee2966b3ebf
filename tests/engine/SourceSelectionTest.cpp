// The audio a source presents, with every core as with one: what its edit list
// selects (plain PCM too), placed from its first presented frame when it starts
// late, damage judged alike, and noise substitution wherever the track codes
// it. Judged by FFmpeg's own decode of the source, and the every-core file by
// the sequential one's bytes.
#include "Convert.h"
#include "ExtractEngine.h"
#include "TempFolder.h"

#include "AudioAnalysis.h"
#include "FfmpegCommand.h"
#include "MovieFixture.h"
#include "Mp4Boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

using fixture::Codec;

namespace {

std::vector<char> bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

AudioSettings settingsOf(AudioKind kind, std::int64_t rate = 48000, std::int64_t bits = 16)
{
    AudioSettings settings;
    settings.kind = kind;
    settings.rate = rate;
    settings.bits = bits;
    return settings;
}

// Noise over a stretch in the middle of the media data, a fiftieth of it: a
// few dozen packets, well under a tenth of the track.
void damageAStretch(const std::filesystem::path& movie)
{
    std::vector<char> data = bytes(movie);
    const std::string_view all(data.data(), data.size());
    const std::size_t from = all.find("mdat") + data.size() / 2 - data.size() / 8;
    std::mt19937 noise(11);
    for (std::size_t i = from; i < from + data.size() / 50; ++i)
        data[i] = static_cast<char>(noise());
    std::ofstream(movie, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct SelectionCase {
    const char* name;
    fixture::MovieSpec movie;
    // When given, ffmpeg makes the movie from the fixture ("SOURCE") or from nothing with these arguments.
    std::vector<std::string> ffmpeg{};
    void (*damage)(const std::filesystem::path&) = nullptr;
    // Whether the output must hold FFmpeg's decode of the source (within 1 LSB).
    bool asFfmpegDecodes = true;
    // Whether every core must really split the file (noise substitution may keep it whole).
    bool segmented = true;
    // Whether two segments must disagree at a seam, so that the frames from there are made again.
    bool redone = false;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

const fixture::AudioTrackSpec pcm{.codec = Codec::pcm_s16le};
const fixture::AudioTrackSpec aac{.codec = Codec::aac, .noiseSubstitution = false};

const SelectionCase selectionCases[] = {
    // The copy keeps whole chunks from the key frame before 12.5 s; the edit
    // list says where the audio starts inside them.
    {"PcmTrimmedWithoutReencoding", {.seconds = 40.0, .audio = {pcm}},
     {"-ss", "12.5", "-i", "SOURCE", "-t", "20", "-c", "copy"}},
    {"AacStartingLate", {.seconds = 40.0, .audio = {{.codec = Codec::aac, .delay = 0.05, .noiseSubstitution = false}}}},
    {"PcmStartingLate", {.seconds = 40.0, .audio = {{.codec = Codec::pcm_s16le, .delay = 0.05}}}},
    // Damaged packets become silence, where FFmpeg's decoder makes something else of them.
    {"DamagedStretch", {.seconds = 40.0, .audio = {aac}}, {}, damageAStretch, false},
    // FFmpeg's encoder codes the noise of the last fifth as noise: the
    // decoder's random state runs from there, which a read from the middle
    // can't know, and the probe's reads, all in the silence before, can't tell. The
    // frames from the first seam in the noise are made again from the track's start.
    {"NoiseSubstitutionLate", {},
     {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono:d=48", "-f", "lavfi", "-i",
      "anoisesrc=r=48000:a=0.3:c=pink:d=12:seed=5", "-f", "lavfi", "-i", "testsrc=s=64x64:r=10:d=60",
      "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1[a]", "-map", "2:v", "-map", "[a]", "-c:v", "mpeg4", "-c:a",
      "aac", "-b:a", "48k"},
     nullptr, true, true, true},
    // Noise only in the last three seconds: the last segment codes it as
    // noise (a read of it after a seek makes other noise than one from the
    // start), and as nothing before drew from the decoder's random state, the
    // last segment draws what a read from the start draws there.
    {"NoiseSubstitutionOnlyAtTheEnd", {},
     {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono:d=57", "-f", "lavfi", "-i",
      "anoisesrc=r=48000:a=0.3:c=pink:d=3:seed=7", "-f", "lavfi", "-i", "testsrc=s=64x64:r=10:d=60",
      "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1[a]", "-map", "2:v", "-map", "[a]", "-c:v", "mpeg4", "-c:a",
      "aac", "-b:a", "48k"},
     nullptr, true, true, false},
    // Half a second of noise inside the first segment, away from its seams
    // and the probe's reads, and three more seconds at the end: the last
    // segment draws from a random state the first one's noise already moved.
    // Both segments learn that they draw, and the frames from the later one's
    // start are made again from the track's start.
    {"NoiseSubstitutionInsideTwoSegments", {},
     {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono:d=5.5", "-f", "lavfi", "-i",
      "anoisesrc=r=48000:a=0.3:c=white:d=0.5:seed=3", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono:d=51",
      "-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.3:c=white:d=3:seed=4", "-f", "lavfi", "-i",
      "testsrc=s=64x64:r=10:d=60", "-filter_complex", "[0:a][1:a][2:a][3:a]concat=n=4:v=0:a=1[a]", "-map", "4:v",
      "-map", "[a]", "-c:v", "mpeg4", "-c:a", "aac", "-b:a", "48k"},
     nullptr, true, true, true},
    // Pink noise throughout at 128 kbps: the encoder codes only some stretches
    // as noise, none of them where the probe reads; the first segment and the
    // last draw, so the frames from the last one's start are made again.
    {"NoiseSubstitutionThroughout", {},
     {"-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.3:c=pink:d=30:seed=5", "-f", "lavfi", "-i",
      "testsrc=s=64x64:r=10:d=30", "-map", "1:v", "-map", "0:a", "-c:v", "mpeg4", "-c:a", "aac", "-b:a", "128k"},
     nullptr, true, false, true},
};

class SourceSelection : public testing::TestWithParam<SelectionCase> {
protected:
    TempFolder folder;

    std::filesystem::path makeMovie(const SelectionCase& c)
    {
        const std::filesystem::path movie = folder / "clip.mov";
        if (c.ffmpeg.empty()) {
            fixture::writeMovie(movie, c.movie);
        } else {
            const std::filesystem::path source = folder / "source.mov";
            std::vector<std::string> arguments = c.ffmpeg;
            for (std::string& argument : arguments) {
                if (argument == "SOURCE") {
                    fixture::writeMovie(source, c.movie);
                    argument = source.string();
                }
            }
            arguments.push_back(movie.string());
            EXPECT_TRUE(fixture::runFfmpeg(arguments)) << "ffmpeg couldn’t write " << movie;
        }
        if (c.damage)
            c.damage(movie);
        return movie;
    }
};

} // namespace

TEST_P(SourceSelection, EveryCoreMakesTheSequentialFileOfWhatTheSourcePresents)
{
    const SelectionCase& c = GetParam();
    const std::filesystem::path movie = makeMovie(c);
    if (HasFailure())
        return;
    const AudioJob job = ExtractEngine::inspect(movie);
    ASSERT_FALSE(job.issue) << *job.issue;
    std::filesystem::create_directories(folder / "one");
    std::filesystem::create_directories(folder / "every");
    ConversionTrace oneTrace;
    ConversionTrace everyTrace;
    const std::filesystem::path one =
        convert(job, settingsOf(AudioKind::wav), folder / "one" / "clip.wav", {}, {}, &oneTrace, {}, 1);
    const std::filesystem::path every =
        convert(job, settingsOf(AudioKind::wav), folder / "every" / "clip.wav", {}, {}, &everyTrace, {}, 8);
    if (c.segmented) {
        EXPECT_GE(everyTrace.segments, 2);
    }
    EXPECT_EQ(everyTrace.redoneFrom > 0, c.redone) << "made again from frame " << everyTrace.redoneFrom;
    EXPECT_TRUE(bytes(every) == bytes(one)) << "every core's file differs from the sequential one's";

    if (!c.asFfmpegDecodes)
        return;
    const fixture::DecodedAudio source = fixture::decodeAudioFile(movie);
    const fixture::DecodedAudio ours = fixture::decodeAudioFile(one);
    ASSERT_EQ(ours.frames(), source.frames());
    ASSERT_EQ(ours.channels, source.channels);
    double worst = 0;
    for (std::size_t ch = 0; ch < source.samples.size(); ++ch)
        for (std::size_t i = 0; i < source.samples[ch].size(); ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(ours.samples[ch][i] - source.samples[ch][i])));
    EXPECT_LE(worst, 1.01 / 32768) << "samples differ from FFmpeg's decode";
}

INSTANTIATE_TEST_SUITE_P(Case, SourceSelection, testing::ValuesIn(selectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The M4A of a track that starts late: as long as the sequential one, and its
// audio where the sequential one has it (an offset at a seam would put the
// tone out of phase there by far more than the two encodes differ).
TEST(SourceSelectionM4a, StartingLateKeepsTheSequentialLengthAndPlace)
{
    TempFolder folder;
    const std::filesystem::path movie = folder / "clip.mov";
    fixture::writeMovie(movie, {.seconds = 75.0, .audio = {{.codec = Codec::pcm_s16le, .sampleRate = 44100,
                                                            .delay = 0.05}}});
    const AudioJob job = ExtractEngine::inspect(movie);
    ASSERT_FALSE(job.issue) << *job.issue;
    ConversionTrace trace;
    const auto one = convert(job, settingsOf(AudioKind::m4a), folder / "one.m4a", {}, {}, nullptr, {}, 1);
    const auto every = convert(job, settingsOf(AudioKind::m4a), folder / "every.m4a", {}, {}, &trace, {}, 8);
    ASSERT_GE(trace.segments, 2);
    const fixture::DecodedAudio a = fixture::decodeAudioFile(one);
    const fixture::DecodedAudio b = fixture::decodeAudioFile(every);
    ASSERT_EQ(b.frames(), a.frames());
    EXPECT_EQ(a.frames(), 75 * 44100);
    double worst = 0;
    for (std::size_t ch = 0; ch < a.samples.size(); ++ch)
        for (std::size_t i = 0; i < a.samples[ch].size(); ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(a.samples[ch][i] - b.samples[ch][i])));
    EXPECT_LT(worst, 0.1);
}

namespace {

// The media time the movie's single edit starts at, and the movie's time scale.
struct FirstEdit {
    std::uint32_t mediaTime = 0;
    std::uint32_t movieScale = 0;
};

FirstEdit firstEdit(const mp4::Bytes& bytes)
{
    const mp4::Box elst = mp4::audioBox(bytes, "moov/trak/edts/elst");
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t mvhd = all.find("mvhd");
    return {mp4::get32(bytes, elst.payload() + 12), mp4::get32(bytes, mvhd + 16)};
}

// Two edits that play [first, first + frames) and [second, second + frames)
// of the media, both starting and ending inside its packets.
void cutTwice(mp4::Bytes& bytes, std::uint32_t first, std::uint32_t second, std::uint32_t frames, int rate)
{
    const FirstEdit was = firstEdit(bytes);
    mp4::Bytes payload(8 + 12 * 2, 0);
    mp4::put32(payload, 4, 2);
    const std::uint32_t length = static_cast<std::uint32_t>(std::int64_t{frames} * was.movieScale / rate);
    for (const auto& [at, start] : {std::pair{8u, first}, std::pair{20u, second}}) {
        mp4::put32(payload, at, length);
        mp4::put32(payload, at + 4, was.mediaTime + start);
        mp4::put32(payload, at + 8, 0x00010000);
    }
    mp4::replaceAudioBox(bytes, "moov/trak/edts/elst", mp4::makeBox("elst", payload));
}

struct CutCase {
    const char* name;
    fixture::AudioTrackSpec audio;
    // How far our samples may stand from the media's (a decoder read from a
    // second before each edit, against one read from the start).
    double tolerance;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutEdits : public testing::TestWithParam<CutCase> {};

} // namespace

// A movie whose edit list plays two stretches of its media, each cut inside a
// packet at both ends: the output holds exactly those frames, the frames the
// media holds there, in both modes alike. (FFmpeg's demuxer keeps or drops
// whole packets at the inner edges.)
TEST_P(CutEdits, HoldExactlyWhatTheEditListSelects)
{
    const CutCase& c = GetParam();
    TempFolder folder;
    const std::filesystem::path source = folder / "source.mov";
    const std::filesystem::path movie = folder / "clip.mov";
    fixture::writeMovie(source, {.seconds = 40.0, .audio = {c.audio}});
    constexpr std::uint32_t first = 1000;
    constexpr std::uint32_t second = 900'123;
    constexpr std::uint32_t frames = 600'000;
    mp4::Bytes data = mp4::readBytes(source);
    cutTwice(data, first, second, frames, 48000);
    mp4::writeBytes(movie, data);

    const AudioJob job = ExtractEngine::inspect(movie);
    ASSERT_FALSE(job.issue) << *job.issue;
    std::filesystem::create_directories(folder / "one");
    std::filesystem::create_directories(folder / "every");
    const std::filesystem::path one = convert(job, settingsOf(AudioKind::wav), folder / "one" / "clip.wav", {}, {},
                                              nullptr, {}, 1);
    ConversionTrace trace;
    const std::filesystem::path every = convert(job, settingsOf(AudioKind::wav), folder / "every" / "clip.wav", {},
                                                {}, &trace, {}, 8);
    EXPECT_GE(trace.segments, 2);
    EXPECT_LT(trace.redoneFrom, 0) << "the segments disagreed at a seam";
    EXPECT_TRUE(bytes(every) == bytes(one)) << "every core's file differs from the sequential one's";

    const fixture::DecodedAudio media = fixture::decodeAudioFile(source);
    const fixture::DecodedAudio ours = fixture::decodeAudioFile(one);
    ASSERT_EQ(ours.frames(), 2 * std::int64_t{frames});
    ASSERT_EQ(ours.channels, media.channels);
    double worst = 0;
    for (std::size_t ch = 0; ch < media.samples.size(); ++ch)
        for (std::size_t i = 0; i < 2 * std::size_t{frames}; ++i) {
            const std::size_t from = i < frames ? first + i : second + (i - frames);
            worst = std::max(worst, static_cast<double>(std::fabs(ours.samples[ch][i] - media.samples[ch][from])));
        }
    EXPECT_LE(worst, c.tolerance) << "samples differ from the media's where the edits play it";
}

INSTANTIATE_TEST_SUITE_P(Case, CutEdits,
                         testing::Values(CutCase{"Pcm", pcm, 0.0}, CutCase{"Aac", aac, 1.01 / 32768}),
                         [](const auto& info) { return std::string(info.param.name); });
