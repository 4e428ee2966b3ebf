/*
 * Converts a two-track fixture movie through each output format and checks that the written file
 * names its source, states its length where the format allows, and holds the chosen track's audio.
 * One parameterized test does this for a table of cases, which pick the writer, quality, thread
 * count and duration. Two plain tests cover what it relies on or sits beside: how a source
 * fingerprint is built, compared and parsed from text, and how an environment variable limits the
 * core count. The core-count test changes the process's environment, and the conversion test flips
 * a process-wide writer switch, so both put things back before they end.
 */
#include "TempFolder.h"

#include "AudioAnalysis.h"
#include "Convert.h"
#include "ExtractEngine.h"
#include "MovieFixture.h"
#include "OutputDescription.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/OutputRecord.h"
#include "platform/media/SourceRecord.h"
#include "platform/system/AvailableCores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using fixture::Codec;
namespace fs = std::filesystem;

namespace {

struct WriterCase {
    const char* name;
    AudioKind kind;
    AudioQuality quality = AudioQuality::standard;
    // Handed to the conversion; above 1 the test also demands at least two segments, so such a
    // case needs enough seconds to be split.
    int threads = 1;
    bool assetWriter = true;
    double seconds = 1.0;
    // An MP3 states its length in its Info frame only, which the record's reader doesn't read.
    bool statesSeconds = true;
};

// Fields left out fall back to the defaults above. Each name becomes part of a test name, so it
// must be unique and hold only letters and digits.
const WriterCase writerCases[] = {
    {"M4aAssetWriter", AudioKind::m4a},
    {"M4aAudioFileWriter", AudioKind::m4a, AudioQuality::standard, 1, false},
    {"M4aCopiedAsItIs", AudioKind::m4a, AudioQuality::original},
    {"Wav", AudioKind::wav},
    {"Aiff", AudioKind::aiff},
    {"WavInSegments", AudioKind::wav, AudioQuality::standard, 4, true, 14.0},
    {"Flac", AudioKind::flac},
    {"Opus", AudioKind::opus},
    {"Mp3", AudioKind::mp3, AudioQuality::standard, 1, true, 1.0, false},
};

class EveryWriter : public testing::TestWithParam<WriterCase> {};

} // namespace

// Whichever writer makes the file, it records the video and track it came
// from, a reader finds the record without decoding, and the audio still plays.
TEST_P(EveryWriter, RecordsItsVideoAndTrack)
{
    const WriterCase& c = GetParam();
    TempFolder folder;
    const fs::path movie = folder / "clip.mov";
    fixture::writeMovie(movie, {.seconds = c.seconds,
                                .audio = {{.codec = Codec::aac, .noiseSubstitution = false},
                                          {.codec = Codec::aac, .frequencies = {900.0, 1200.0}, .noiseSubstitution = false}}});
    AudioJob job = ExtractEngine::inspect(movie);
    ASSERT_FALSE(job.issue) << *job.issue;
    // Counted from zero here, while the fingerprint and the record count from one: index 1 is
    // track 2 below.
    job.track = 1;
    AudioSettings settings;
    settings.kind = c.kind;
    applyPreset(settings, c.quality);
    // The switch outlives this test, so it is set back right after the conversion, before a
    // failing assertion can return early.
    media::AssetWriter::setAvailableForTesting(c.assetWriter);
    ConversionTrace trace;
    const fs::path out = convert(job, settings, folder / ("clip." + c.kind.ext()), {}, {}, &trace, {}, c.threads);
    media::AssetWriter::setAvailableForTesting(true);
    // Having the asset writer available isn't enough: an M4A at original quality must still go
    // without it.
    EXPECT_EQ(trace.usedAssetWriter, c.assetWriter && c.kind == AudioKind::m4a && c.quality != AudioQuality::original);
    if (c.threads > 1) {
        EXPECT_GE(trace.segments, 2);
    }

    const auto record = media::readOutputRecord(out);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->source);
    EXPECT_EQ(record->source, media::fingerprintOf(movie, 2));
    EXPECT_EQ(record->source->track, 2);
    // A missing length reads as 0 and fails here, since every case lasts at least a second.
    if (c.statesSeconds)
        EXPECT_NEAR(record->seconds.value_or(0), c.seconds, 0.05);
    const auto decoded = fixture::decodeAudioFile(out);
    EXPECT_NEAR(decoded.durationSeconds(), c.seconds, 0.05);
    // Only the second track was given 900 Hz explicitly, so this ties the audio itself, not just
    // the record, to the chosen track.
    EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate), 900.0, 5);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryWriter, testing::ValuesIn(writerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fingerprint follows the bytes, not the path: a copy elsewhere is the
// same video, a change anywhere in the slices or in the size another one.
TEST(SourceRecord, FollowsTheVideosBytesNotItsPath)
{
    TempFolder folder;
    std::string bytes(1 << 20, '\0');
    // A repeatable pattern that varies with position, for example 0x00 at index 0 and 0xBB at
    // index 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 2654435761u >> 13);
    // The temporary stream closes at the end of its statement, so the content is on disk before
    // the fingerprint reads it.
    const auto write = [&](const fs::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
        return media::fingerprintOf(file, 1);
    };
    const auto original = write(folder / "a.mov", bytes);
    ASSERT_TRUE(original);
    fs::create_directories(folder / "moved" / "deeper");
    EXPECT_EQ(write(folder / "moved" / "deeper" / "b.mov", bytes), original);
    // Same file, other track: the track number counts in the comparison.
    EXPECT_NE(media::fingerprintOf(folder / "a.mov", 2), original);
    // Near the start, at 349625 and at the last byte, 1048575. Flipping the lowest bit always
    // changes the byte and keeps the size, so only the hash can differ.
    for (std::size_t at : {std::size_t{10}, bytes.size() / 3 + 100, bytes.size() - 1}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(write(folder / "changed.mov", changed), original) << at;
    }
    EXPECT_NE(write(folder / "longer.mov", bytes + "x"), original);
    // Both are two bytes long, so the order of the bytes alone must tell them apart.
    EXPECT_NE(write(folder / "tiny.mov", "ab"), write(folder / "tiny2.mov", "ba"));
    EXPECT_FALSE(media::fingerprintOf(folder / "missing.mov", 1));
    // A directory exists but gives no fingerprint, just like a missing file.
    EXPECT_FALSE(media::fingerprintOf(folder / "moved", 1));

    // The text form parses back, and nothing else passes for it.
    EXPECT_EQ(media::SourceRecord::parse(original->text()), original);
    for (const char* text : {"", "tovo-source/1 size=1 hash=zz track=1", "tovo-source/2 size=1 hash=1 track=1",
                             "tovo-source/1 size=1 hash=1 track=0", "tovo-source/1 size=1 hash=1 track=1 more"})
        EXPECT_FALSE(media::SourceRecord::parse(text)) << text;
}

// A Slurm task's CPUs bound the cores even where nothing pins the process.
TEST(AvailableCores, HonoursTheSlurmTasksCpus)
{
    ::unsetenv("SLURM_CPUS_PER_TASK");
    // The baseline is taken with the variable cleared, as the tests may themselves run inside a
    // Slurm task.
    const int all = platform::availableCores();
    ::setenv("SLURM_CPUS_PER_TASK", "1", 1);
    EXPECT_EQ(platform::availableCores(), 1);
    ::setenv("SLURM_CPUS_PER_TASK", "100000", 1);
    // The variable can only lower the count, never raise it.
    EXPECT_EQ(platform::availableCores(), all);
    // Empty, zero, negative or partly numeric values are ignored as a whole: "2x" doesn't count as
    // 2.
    for (const char* wrong : {"", "0", "-2", "2x"}) {
        ::setenv("SLURM_CPUS_PER_TASK", wrong, 1);
        EXPECT_EQ(platform::availableCores(), all) << wrong;
    }
    ::unsetenv("SLURM_CPUS_PER_TASK");
}
