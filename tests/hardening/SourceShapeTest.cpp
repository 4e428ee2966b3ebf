// Tracks whose sample entry misstates their shape, and a long edit list over
// an ordinary sample table, as ffmpeg writes them: inspection and a WAV at the
// source's own rate must give what ffmpeg's own decode of the file gives, the
// same channels and the same samples.
#include "Hardening.h"
#include "Mp4Boxes.h"

#include "AudioAnalysis.h"
#include "ExtractEngine.h"
#include "FfmpegCommand.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace fs = std::filesystem;
using namespace hardening;
using mp4::Bytes;
using fixture::Codec;

namespace {

// An MPEG-4 descriptor's header: its tag, then its length in 7-bit groups.
std::size_t descriptorBody(const Bytes& bytes, std::size_t at, std::uint8_t tag)
{
    if (bytes.at(at) != tag)
        throw std::runtime_error("esds: unexpected descriptor");
    ++at;
    while (bytes.at(at) & 0x80)
        ++at;
    return at + 1;
}

// The sound track's AudioSpecificConfig says mono (channel configuration 1)
// over a stream whose frames are stereo, as HE-AAC v2's parametric stereo is.
void monoHeader(Bytes& bytes)
{
    const mp4::Box stsd = mp4::audioBox(bytes, "moov/trak/mdia/minf/stbl/stsd");
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(stsd.payload());
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(stsd.end());
    const char esds[] = "esds";
    const auto found = std::search(begin, end, esds, esds + 4);
    ASSERT_NE(found, end);
    std::size_t at = static_cast<std::size_t>(found - bytes.begin()) + 8; // type, version and flags
    at = descriptorBody(bytes, at, 0x03) + 3;                            // ES_ID, flags
    at = descriptorBody(bytes, at, 0x04) + 13;                           // decoder config
    at = descriptorBody(bytes, at, 0x05);                                // AudioSpecificConfig
    const unsigned config = (bytes[at + 1] >> 3) & 0xF;
    ASSERT_EQ(config, 2u);
    bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & ~0x78) | (1 << 3));
}

// 400 edits, each 10 AAC frames of the 64 kHz track in turn: together they
// play what the muxer's single edit did.
void fourHundredEdits(Bytes& bytes)
{
    const mp4::Box elst = mp4::audioBox(bytes, "moov/trak/edts/elst");
    ASSERT_EQ(mp4::get32(bytes, elst.payload() + 4), 1u);
    const std::uint32_t total = mp4::get32(bytes, elst.payload() + 8); // movie time scale: ms
    const std::uint32_t start = mp4::get32(bytes, elst.payload() + 12);
    constexpr std::uint32_t edits = 400;
    constexpr std::uint32_t frames = 10 * 1024;
    constexpr std::uint32_t milliseconds = 160; // 10 frames at 64 kHz
    ASSERT_GT(total, (edits - 1) * milliseconds);
    Bytes payload(8 + 12 * edits, 0);
    mp4::put32(payload, 4, edits);
    for (std::uint32_t i = 0; i < edits; ++i) {
        const std::size_t at = 8 + 12 * i;
        mp4::put32(payload, at, i + 1 < edits ? milliseconds : total - (edits - 1) * milliseconds);
        mp4::put32(payload, at + 4, start + i * frames);
        mp4::put32(payload, at + 8, 0x00010000);
    }
    mp4::replaceAudioBox(bytes, "moov/trak/edts/elst", mp4::makeBox("elst", payload));
}

struct ShapeCase {
    const char* name;
    const char* file;
    fixture::MovieSpec source;
    // ffmpeg makes the file from the source ("SOURCE") with these arguments.
    std::vector<std::string> ffmpeg{};
    void (*rewrite)(Bytes&) = nullptr;
    // The speaker positions the WAV names, where the decoder states them.
    std::optional<std::uint64_t> wavMask{};
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

fixture::MovieSpec movie(fixture::AudioTrackSpec audio, double seconds = 1.0)
{
    return {true, seconds, {audio}, ""};
}

std::vector<std::string> toAac(const char* layout)
{
    return {"-i", "SOURCE", "-c:v", "copy", "-c:a", "aac", "-af", std::string("aformat=channel_layouts=") + layout};
}

const std::vector<ShapeCase>& shapeCases()
{
    static const std::vector<ShapeCase> cases = {
        // ffmpeg's AAC encoder states these layouts in a program config element,
        // behind a channel configuration of 0.
        // FFmpeg 5.1's decoder states no positions for this one's channels.
        {"PceSurround51Side", "clip.mp4", movie({Codec::pcm_s16le, 6, 48000}), toAac("5.1(side)")},
        {"PceQuad", "clip.mp4", movie({Codec::pcm_s16le, 4, 48000}), toAac("quad"), nullptr, 0x33},
        {"StereoUnderMonoHeader", "clip.mp4", movie({Codec::aac, 2, 48000}), {}, monoHeader},
        // The sample entry says 2 channels, the format's default, whatever the stream holds.
        {"MonoMp3", "clip.mp4", movie({Codec::pcm_s16le, 1, 44100}),
         {"-i", "SOURCE", "-c:v", "copy", "-c:a", "libmp3lame"}},
        {"MonoMp2", "clip.mp4", movie({Codec::pcm_s16le, 1, 48000}), {"-i", "SOURCE", "-c:v", "copy", "-c:a", "mp2"}},
        // Speech-like audio that libopus codes in SILK and hybrid frames after
        // a few seconds, which FFmpeg's own Opus decoder makes some 15 dB too
        // loud and clipped; the reference decode is libopus's.
        {"OpusSpeechAt32k", "clip.mp4", movie({Codec::pcm_s16le, 1, 48000}, 10.0),
         {"-i", "SOURCE", "-f", "lavfi", "-i",
          "aevalsrc='0.3*(0.5+0.5*sin(2*PI*4*t))*(sin(2*PI*(140+20*sin(2*PI*0.5*t))*t)"
          "+0.5*sin(2*PI*2*(140+20*sin(2*PI*0.5*t))*t)+0.3*sin(2*PI*3*(140+20*sin(2*PI*0.5*t))*t)"
          "+0.2*sin(2*PI*7*(140+20*sin(2*PI*0.5*t))*t))':s=48000:d=10",
          "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "libopus", "-b:a", "32k"}},
        // 400 × 4,000 index entries would be far more than the file's bytes, but
        // each edit copies only the entries it plays (and a second before it).
        {"FourHundredEdits", "clip.mp4", movie({Codec::pcm_s16le, 1, 64000}, 64.0),
         {"-i", "SOURCE", "-c:v", "copy", "-c:a", "aac", "-b:a", "24k"}, fourHundredEdits},
    };
    return cases;
}

class SourceShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(SourceShape, MatchesFfmpegsOwnDecode)
{
    const ShapeCase& c = GetParam();
    Workspace workspace;
    const fs::path file = workspace.sources() / c.file;
    if (c.ffmpeg.empty()) {
        fixture::writeMovie(file, c.source);
    } else {
        const fs::path source = workspace.sources() / "source.mov";
        fixture::writeMovie(source, c.source);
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
    const fixture::DecodedAudio reference = fixture::decodeAudioFile(file);

    const AudioJob job = inspectInTime(file);
    ASSERT_FALSE(job.issue) << *job.issue;
    ASSERT_EQ(job.tracks.size(), 1u);
    EXPECT_EQ(job.tracks[0].channels(), reference.channels);
    EXPECT_EQ(job.tracks[0].sampleRate, reference.sampleRate);

    AudioSettings settings;
    settings.kind = AudioKind::wav;
    settings.rate = reference.sampleRate;
    const AudioResult result = extractInTime(job, settings, workspace.destination());
    ASSERT_TRUE(result.output) << result.issue.value_or("");
    const fixture::DecodedAudio decoded = fixture::decodeAudioFile(*result.output);
    ASSERT_EQ(decoded.channels, reference.channels);
    if (c.wavMask) {
        EXPECT_EQ(decoded.channelMask, *c.wavMask);
    }
    ASSERT_EQ(decoded.frames(), reference.frames());
    // One step of the 16-bit output, and the rounding of the float it came from.
    constexpr double lsb = 1.0 / 32768;
    for (std::size_t channel = 0; channel < decoded.samples.size(); ++channel) {
        double worst = 0;
        for (std::size_t i = 0; i < decoded.samples[channel].size(); ++i)
            worst = std::max(worst, std::abs(double(decoded.samples[channel][i])
                                             - std::clamp(double(reference.samples[channel][i]), -1.0, 1.0)));
        EXPECT_LE(worst, lsb * 1.01) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Case, SourceShape, testing::ValuesIn(shapeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// One source frame resampled to 44.1 kHz leaves none: no M4A may be saved.
TEST(SourceShape, OneFrameToM4aSavesNothing)
{
    Workspace workspace;
    const fs::path file = workspace.sources() / "clip.mov";
    fixture::writeMovie(file, {true, 1.0 / 48000, {{Codec::pcm_s16le, 1, 48000}}, ""});
    const AudioJob job = inspectInTime(file);
    ASSERT_FALSE(job.issue) << *job.issue;
    const AudioResult result = extractInTime(job, AudioKind::m4a, workspace.destination());
    EXPECT_FALSE(result.output);
    EXPECT_EQ(result.reason, media::FailureReason::noSamples) << result.issue.value_or("");
    EXPECT_TRUE(isPlainMessage(result.issue.value_or("")));
    expectNothingLeftBehind(workspace, result.output);
}

} // namespace
