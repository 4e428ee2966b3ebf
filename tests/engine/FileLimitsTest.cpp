// The edges of what a file can hold and what a source can give: WAV past its
// 4 GiB limit becomes RF64, AIFF refuses before writing, and a source cut
// short fails instead of giving a quietly shorter file.
#include "ExtractEngine.h"
#include "TempFolder.h"
#include "platform/media/AudioFile.h"

#include "AudioAnalysis.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <fstream>

using fixture::Codec;

namespace {

std::vector<std::string> entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A lowered size limit for one test.
class SizeLimit {
public:
    explicit SizeLimit(std::uint64_t bytes) { media::AudioFile::setSizeLimitForTesting(bytes); }
    ~SizeLimit() { media::AudioFile::setSizeLimitForTesting(0); }
};

AudioResult extract(const AudioJob& job, AudioKind kind, const std::filesystem::path& folder)
{
    AudioSettings settings;
    settings.kind = kind;
    settings.rate = 48000;
    settings.bits = 16;
    auto results = ExtractEngine::batch({job}, settings, folder, {});
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? AudioResult("") : results.front();
}

AudioResult extract(const std::filesystem::path& movie, AudioKind kind, const std::filesystem::path& folder)
{
    AudioJob job = ExtractEngine::inspect(movie);
    EXPECT_FALSE(job.issue) << *job.issue;
    return extract(job, kind, folder);
}

class FileLimits : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(folder / "out");
        fixture::writeMovie(movie, {.seconds = 2.0, .audio = {{.codec = Codec::pcm_s16le, .channels = 2}}});
    }
    TempFolder folder;
    std::filesystem::path movie = folder / "clip.mov";
    // Two seconds of 48 kHz stereo 16-bit is 384000 bytes of samples.
    static constexpr std::uint64_t limit = 100000;
};

TEST_F(FileLimits, WavPastTheLimitIsRf64ReadToItsFullLength)
{
    SizeLimit lowered(limit);
    const AudioResult result = extract(movie, AudioKind::wav, folder / "out");
    ASSERT_TRUE(result.output) << result.issue.value_or("");
    std::ifstream file(*result.output, std::ios::binary);
    char magic[4] = {};
    file.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "RF64");
    const fixture::DecodedAudio decoded = fixture::decodeAudioFile(*result.output);
    EXPECT_EQ(decoded.frames(), 96000);
    EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[1], 48000), fixture::toneFrequency(0, 1), 2.0);
}

TEST_F(FileLimits, AiffThatCantHoldTheAudioIsRefusedBeforeWritingAndLeavesNothing)
{
    SizeLimit lowered(limit);
    const AudioResult result = extract(movie, AudioKind::aiff, folder / "out");
    EXPECT_FALSE(result.output);
    EXPECT_EQ(result.issue, "This audio is too long for an AIFF file, which holds at most 4 GB. Choose WAV instead.");
    EXPECT_EQ(result.reason, media::FailureReason::tooLongForAiff);
    EXPECT_TRUE(entries(folder / "out").empty());
}

TEST_F(FileLimits, SourceCutShortFailsAndLeavesNothing)
{
    // The index comes first, as in a movie made for streaming, and the download stopped halfway.
    const std::filesystem::path streamed = folder / "streamed.mp4";
    fixture::writeMovie(streamed, {.seconds = 2.0, .audio = {{.codec = Codec::aac}}, .movflags = "+faststart"});
    // Queued before it was cut, as a file still being copied may be: inspection
    // of the cut file already says so.
    const AudioJob queued = ExtractEngine::inspect(streamed);
    ASSERT_FALSE(queued.issue) << *queued.issue;
    std::filesystem::resize_file(streamed, std::filesystem::file_size(streamed) / 2);
    EXPECT_EQ(ExtractEngine::inspect(streamed).issueReason, media::FailureReason::truncated);
    for (AudioKind kind : AudioKind::allCases) {
        SCOPED_TRACE(kind.rawValue());
        const AudioResult result = extract(queued, kind, folder / "out");
        EXPECT_FALSE(result.output);
        EXPECT_EQ(result.reason, media::FailureReason::truncated);
        EXPECT_EQ(result.issue, "Audio decoding stopped. The file ends before all of its audio. It may not have "
                                "finished downloading or copying.");
        EXPECT_TRUE(entries(folder / "out").empty());
    }
}

} // namespace
