// Real movies of every structure the demuxer's index is built from — fragments,
// edit lists, composition offsets, chapters, timecode, 64-bit offsets and sizes,
// several sample descriptions, a compressed movie header, QuickTime sound descriptions of each version,
// downloads cut short — written by the fixture writer and by the ffmpeg command
// line: none may be taken for one whose tables claim too much.
#include "Hardening.h"
#include "Mp4Boxes.h"

#include "AudioAnalysis.h"
#include "ExtractEngine.h"
#include "FfmpegCommand.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace hardening;
using mp4::Bytes;
using fixture::Codec;

namespace {

constexpr double seconds = 1.0;
const fixture::AudioTrackSpec aacStereo{Codec::aac, 2, 48000};

void cutAt(Bytes& bytes, double share) { bytes.resize(static_cast<std::size_t>(bytes.size() * share)); }

void indexFirstCutInMediaData(Bytes& bytes)
{
    mp4::moveIndexToFront(bytes);
    const mp4::Box mdat = mp4::topBox(bytes, "mdat");
    bytes.resize(mdat.payload() + (mdat.size - mdat.headerSize) / 2);
}
void fragmentsCutShort(Bytes& bytes) { cutAt(bytes, 0.6); }
void largeChunkOffsets(Bytes& bytes) { mp4::useLargeChunkOffsets(bytes); }
void compressedMovieHeader(Bytes& bytes) { mp4::compressMovieHeader(bytes); }
void twoSampleDescriptions(Bytes& bytes) { mp4::addSampleDescription(bytes); }

// The 8-byte free box the muxer leaves in front of the media data becomes room
// for a 64-bit size of the same value.
void wideMediaDataSize(Bytes& bytes)
{
    const mp4::Box mdat = mp4::topBox(bytes, "mdat");
    ASSERT_EQ(mp4::get32(bytes, mdat.offset - 8), 8u);
    mp4::put32(bytes, mdat.offset - 8, 1);
    std::copy_n("mdat", 4, bytes.begin() + static_cast<std::ptrdiff_t>(mdat.offset - 4));
    mp4::put64(bytes, mdat.offset, mdat.size + 8);
}

// Size 0: the media data runs to the end of the file, behind the index.
void mediaDataToTheEnd(Bytes& bytes)
{
    mp4::moveIndexToFront(bytes);
    mp4::put32(bytes, mp4::topBox(bytes, "mdat").offset, 0);
}

struct RealCase {
    const char* name;
    const char* file; // its extension picks the muxer
    fixture::MovieSpec movie;
    // When given, ffmpeg makes the file from the fixture ("SOURCE") with these arguments.
    std::vector<std::string> ffmpeg{};
    void (*rewrite)(Bytes&) = nullptr;
    // The share of the source's frames the extracted audio holds.
    double least = 0.99;
    double most = 1.0;
    // Whether what comes out is still one unbroken tone.
    bool tones = true;
    // Cut short, as an interrupted download or copy is: it still inspects, but
    // the audio its index promises isn't there, so extraction fails and says why.
    bool cutShort = false;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

fixture::MovieSpec movie(std::vector<fixture::AudioTrackSpec> audio, std::string movflags = "")
{
    return {true, seconds, std::move(audio), std::move(movflags)};
}

const std::vector<RealCase>& realCases()
{
    static const std::vector<RealCase> cases = {
        // An empty moov has no edit list to drop the AAC encoder's priming frames.
        {"Fragmented", "clip.mp4", movie({aacStereo}, "frag_keyframe+empty_moov"), {}, nullptr, 0.99, 1.03},
        {"FragmentsBasedOnMoof", "clip.mp4", movie({aacStereo}, "frag_keyframe+empty_moov+default_base_moof"), {},
         nullptr, 0.99, 1.03},
        // FFmpeg 5.1 itself reads only about four fifths of the audio of a file
        // fragmented at every frame, with gaps; what matters here is that it's read at all.
        {"FragmentPerFrame", "clip.mp4", movie({aacStereo}, "frag_every_frame+empty_moov"), {}, nullptr, 0.75, 1.03,
         false},
        {"FragmentsWithSegmentIndexes", "clip.mp4", movie({aacStereo}),
         {"-i", "SOURCE", "-c", "copy", "-movflags", "frag_keyframe+empty_moov+dash"}, nullptr, 0.99, 1.03},
        {"FragmentedCutShort", "clip.mp4", movie({aacStereo}, "frag_keyframe+empty_moov"), {}, fragmentsCutShort, 0, 0,
         true, true},
        {"IndexFirst", "clip.mov", movie({{Codec::pcm_s16be, 2, 44100}}, "faststart")},
        {"IndexFirstCutInMediaData", "clip.mov", movie({{Codec::pcm_s16le, 2, 44100}}), {}, indexFirstCutInMediaData,
         0, 0, true, true},
        {"CompositionOffsets", "clip.mp4", {true, seconds, {aacStereo}, "", 2}},
        {"Chapters", "clip.m4v", {true, seconds, {aacStereo}, "", 0, {0.0, 0.4, 0.8}}},
        {"EmptyEditInFront", "clip.mov", movie({{.codec = Codec::aac, .delay = 0.3}}), {}, nullptr, 0.99, 1.31},
        {"EditListFromSeek", "clip.mp4", movie({aacStereo}), {"-ss", "0.3", "-i", "SOURCE", "-c", "copy"}, nullptr,
         0.65, 0.75},
        {"EditListFromOffset", "clip.mov", movie({aacStereo}), {"-itsoffset", "0.2", "-i", "SOURCE", "-c", "copy"},
         nullptr, 0.99, 1.21},
        {"Timecode", "clip.mov", movie({aacStereo}),
         {"-i", "SOURCE", "-c", "copy", "-write_tmcd", "1", "-timecode", "01:00:00:00"}},
        {"AacInQuickTime", "clip.mov", movie({aacStereo})},
        {"Alac", "clip.mov", movie({{Codec::alac, 2, 44100}})},
        {"AlacInMp4", "clip.mp4", movie({{Codec::alac, 2, 44100}})},
        // Six channels and 24 bits take a version 2 sound description.
        {"PcmVersion2", "clip.mov", movie({{Codec::pcm_s24le, 6, 44100}})},
        {"PcmEightBit", "clip.mov", movie({aacStereo}), {"-i", "SOURCE", "-c:v", "copy", "-c:a", "pcm_u8"}},
        // IMA ADPCM stores 64 frames in 34 bytes a channel, in a version 1 description.
        {"AdpcmInQuickTime", "clip.mov", movie({aacStereo}), {"-i", "SOURCE", "-c:v", "copy", "-c:a", "adpcm_ima_qt"},
         nullptr, 0.99, 1.03},
        {"LargeChunkOffsets", "clip.mp4", movie({aacStereo}), {}, largeChunkOffsets},
        {"CompressedMovieHeader", "clip.mov", movie({{Codec::pcm_s16be, 2, 44100}}), {}, compressedMovieHeader},
        {"TwoSampleDescriptions", "clip.mov", movie({{Codec::pcm_s16be, 2, 44100}}), {}, twoSampleDescriptions},
        {"WideMediaDataSize", "clip.mp4", movie({aacStereo}), {}, wideMediaDataSize},
        {"MediaDataToTheEnd", "clip.mov", movie({{Codec::pcm_s16le, 2, 44100}}), {}, mediaDataToTheEnd},
    };
    return cases;
}

class RealStructure : public testing::TestWithParam<RealCase> {};

TEST_P(RealStructure, InspectsAndExtractsItsAudio)
{
    const RealCase& c = GetParam();
    Workspace workspace;
    const fs::path file = workspace.sources() / c.file;
    if (c.ffmpeg.empty()) {
        fixture::writeMovie(file, c.movie);
    } else {
        const fs::path source = workspace.sources() / ("source" + fs::path(c.file).extension().string());
        fixture::writeMovie(source, c.movie);
        std::vector<std::string> arguments = c.ffmpeg;
        for (std::string& argument : arguments)
            if (argument == "SOURCE")
                argument = source.string();
        arguments.push_back(file.string());
        ASSERT_TRUE(fixture::runFfmpeg(arguments)) << "ffmpeg couldn’t write " << file;
        fs::remove(source);
    }
    if (c.rewrite) {
        Bytes bytes = mp4::readBytes(file);
        c.rewrite(bytes);
        if (HasFatalFailure())
            return;
        mp4::writeBytes(file, bytes);
    }

    const AudioJob job = inspectInTime(file);
    // An index that promises bytes past the end says so at once; one that
    // learns of later fragments only while reading says so on extraction.
    if (c.cutShort && job.issue) {
        EXPECT_EQ(job.issueReason, media::FailureReason::truncated) << *job.issue;
        return;
    }
    ASSERT_FALSE(job.issue) << *job.issue;
    ASSERT_FALSE(job.tracks.empty());
    const AudioResult result = extractInTime(job, AudioKind::wav, workspace.destination());
    if (c.cutShort) {
        EXPECT_FALSE(result.output);
        EXPECT_EQ(result.reason, media::FailureReason::truncated) << result.issue.value_or("");
        expectNothingLeftBehind(workspace, result.output);
        return;
    }
    ASSERT_TRUE(result.output) << result.issue.value_or("");
    const fixture::DecodedAudio decoded = fixture::decodeAudioFile(*result.output);
    const double expected = seconds * decoded.sampleRate;
    EXPECT_GE(decoded.frames(), c.least * expected);
    EXPECT_LE(decoded.frames(), c.most * expected + 1024);
    if (c.tones) {
        EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), fixture::toneFrequency(0, 0),
                    2.0);
    }
}

// What the index alone tells is an inspection issue, so that inspecting is a
// fair precheck: an initialisation segment lists no sample, and a file whose
// index is in front and whose media data was cut promises bytes it lacks.
TEST(RealStructureInspection, IndexAloneTellsWhyNothingCanBeExtracted)
{
    Workspace workspace;
    const fs::path init = workspace.sources() / "init.mp4";
    fixture::writeMovie(init, movie({aacStereo}, "frag_keyframe+empty_moov"));
    Bytes bytes = mp4::readBytes(init);
    bytes.resize(mp4::topBox(bytes, "moof").offset);
    mp4::writeBytes(init, bytes);

    const fs::path cut = workspace.sources() / "cut.mov";
    fixture::writeMovie(cut, movie({{Codec::pcm_s16le, 2, 44100}}));
    bytes = mp4::readBytes(cut);
    indexFirstCutInMediaData(bytes);
    mp4::writeBytes(cut, bytes);

    const std::pair<fs::path, media::FailureReason> cases[] = {{init, media::FailureReason::noSamples},
                                                               {cut, media::FailureReason::truncated}};
    for (const auto& [file, reason] : cases) {
        const AudioJob job = inspectInTime(file);
        ASSERT_TRUE(job.issue) << file;
        EXPECT_EQ(job.issueReason, reason) << *job.issue;
        EXPECT_EQ(job.tracks.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Case, RealStructure, testing::ValuesIn(realCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
