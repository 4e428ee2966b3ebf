// Damaged movies made from the fixtures: cut short, with lying box sizes,
// sample tables and durations, or with garbage for data. Inspection and every
// kind of extraction must end in time with a plain issue or a valid output, and
// leave nothing behind.
#include "Hardening.h"
#include "Mp4Boxes.h"

#include "AudioAnalysis.h"
#include "ExtractEngine.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <random>

namespace fs = std::filesystem;
using namespace hardening;
using mp4::Bytes;

namespace {

constexpr const char* stbl = "moov/trak/mdia/minf/stbl";

struct Source {
    const char* name;
    fixture::MovieSpec movie;
};

// One second of two tones; the MPEG-4 muxer takes AAC, only QuickTime takes PCM.
const Source aac{"clip.mp4", {true, 1.0, {{fixture::Codec::aac, 2, 48000}}}};
const Source pcm{"clip.mov", {true, 1.0, {{fixture::Codec::pcm_s16le, 2, 44100}}}};
constexpr std::int64_t sourceFrames = 44100; // at the outputs' 44100 Hz

enum class Expect { issue, output, either };

struct DamageCase {
    const char* name;
    const Source* source;
    void (*damage)(Bytes&);
    // Inspection reads headers only, so it can pass a file whose samples are gone.
    Expect inspection;
    Expect extraction;
    // The share of the source's frames an output must hold.
    double least = 0;
    double most = 1;
    // Whether what comes out is still the fixture's tones rather than noise.
    bool tones = true;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::string stblPath(const char* box) { return std::string(stbl) + "/" + box; }

void cutInside(Bytes& bytes, const mp4::Box& box) { bytes.resize(box.payload() + (box.size - box.headerSize) / 2); }

void fill(Bytes& bytes, std::size_t from, std::size_t to)
{
    std::mt19937 noise(2024);
    for (std::size_t i = from; i < to; ++i)
        bytes[i] = static_cast<std::uint8_t>(noise());
}

// Sets the 32-bit size of the box at path.
template <std::uint32_t size>
void boxSize(Bytes& bytes, const mp4::Box& box)
{
    mp4::put32(bytes, box.offset, size);
}

// version 0 keeps timescale and duration as 32-bit fields after two 32-bit dates, version 1 as 32 and 64 bits after two 64-bit ones.
void setDuration(Bytes& bytes, const mp4::Box& box, std::uint64_t duration)
{
    const bool wide = bytes[box.payload()] == 1;
    const std::size_t at = box.payload() + (wide ? 24 : 16);
    if (wide)
        mp4::put64(bytes, at, duration);
    else
        mp4::put32(bytes, at, static_cast<std::uint32_t>(std::min<std::uint64_t>(duration, UINT32_MAX)));
}

// Points the chunk offsets from the given share of the table on past the end of the file.
void offsetsPastTheEnd(Bytes& bytes, const char* box, double from)
{
    const mp4::Box table = mp4::audioBox(bytes, stblPath(box));
    const bool wide = table.type == "co64";
    const std::uint32_t count = mp4::get32(bytes, table.payload() + 4);
    ASSERT_GE(count, 2u) << "the fixture needs several chunks";
    for (auto i = static_cast<std::uint32_t>(count * from); i < count; ++i) {
        const std::size_t at = table.payload() + 8 + (wide ? 8 : 4) * std::size_t{i};
        if (wide)
            mp4::put64(bytes, at, (std::uint64_t{1} << 40) + i);
        else
            mp4::put32(bytes, at, static_cast<std::uint32_t>(bytes.size() + 1000000 + i));
    }
}

void truncateInFileType(Bytes& bytes) { bytes.resize(12); }
void truncateInMovieHeader(Bytes& bytes) { cutInside(bytes, mp4::audioBox(bytes, "moov/mvhd")); }
void truncateInSampleSizes(Bytes& bytes) { cutInside(bytes, mp4::audioBox(bytes, stblPath("stsz"))); }
void truncateInMediaData(Bytes& bytes) { cutInside(bytes, mp4::topBox(bytes, "mdat")); }
void indexFirstTruncateInSampleTable(Bytes& bytes)
{
    mp4::moveIndexToFront(bytes);
    cutInside(bytes, mp4::audioBox(bytes, stblPath("stsz")));
}
void indexFirstTruncateInMediaData(Bytes& bytes)
{
    mp4::moveIndexToFront(bytes);
    cutInside(bytes, mp4::topBox(bytes, "mdat"));
}
void indexFirstWithoutMediaData(Bytes& bytes)
{
    mp4::moveIndexToFront(bytes);
    bytes.resize(mp4::topBox(bytes, "mdat").offset);
}

void fileTypeSizeHuge(Bytes& bytes) { boxSize<0xFFFFFFF0>(bytes, mp4::topBox(bytes, "ftyp")); }
void movieSizeZero(Bytes& bytes) { boxSize<0>(bytes, mp4::topBox(bytes, "moov")); }
void movieSizeHuge(Bytes& bytes) { boxSize<0xFFFFFFFF>(bytes, mp4::topBox(bytes, "moov")); }
void trackSizeZero(Bytes& bytes) { boxSize<0>(bytes, mp4::audioBox(bytes, "moov/trak")); }
void trackSizeHuge(Bytes& bytes) { boxSize<0xFFFFFFFF>(bytes, mp4::audioBox(bytes, "moov/trak")); }
void sampleTableSizeHuge(Bytes& bytes) { boxSize<0x7FFFFFFF>(bytes, mp4::audioBox(bytes, stbl)); }
void sampleDescriptionSizeZero(Bytes& bytes) { boxSize<0>(bytes, mp4::audioBox(bytes, stblPath("stsd"))); }
void mediaDataSizeZero(Bytes& bytes) { boxSize<0>(bytes, mp4::topBox(bytes, "mdat")); }

// The muxer writes an 8-byte free box right before the media data, room for a
// 64-bit size: the two headers become one 16-byte header and no data moves.
void mediaDataLargeSizeHuge(Bytes& bytes)
{
    const mp4::Box mdat = mp4::topBox(bytes, "mdat");
    ASSERT_GE(mdat.offset, 8u);
    ASSERT_EQ(mp4::get32(bytes, mdat.offset - 8), 8u);
    const std::string placeholder(reinterpret_cast<const char*>(&bytes[mdat.offset - 4]), 4);
    ASSERT_TRUE(placeholder == "free" || placeholder == "wide") << placeholder;
    mp4::put32(bytes, mdat.offset - 8, 1);
    std::copy_n("mdat", 4, bytes.begin() + static_cast<std::ptrdiff_t>(mdat.offset - 4));
    mp4::put64(bytes, mdat.offset, std::uint64_t{1} << 62);
}

void sampleSizesHuge(Bytes& bytes)
{
    const mp4::Box stsz = mp4::audioBox(bytes, stblPath("stsz"));
    if (mp4::get32(bytes, stsz.payload() + 4) != 0) {
        mp4::put32(bytes, stsz.payload() + 4, 0x7FFFFFFF);
        return;
    }
    const std::uint32_t count = mp4::get32(bytes, stsz.payload() + 8);
    for (std::uint32_t i = 0; i < count; ++i)
        mp4::put32(bytes, stsz.payload() + 12 + 4 * std::size_t{i}, 0x7FFFFFFF);
}
void sampleCountHuge(Bytes& bytes) { mp4::put32(bytes, mp4::audioBox(bytes, stblPath("stsz")).payload() + 8, 0x7FFFFFFF); }
void chunkCountHuge(Bytes& bytes) { mp4::put32(bytes, mp4::audioBox(bytes, stblPath("stco")).payload() + 4, 0x7FFFFFFF); }
void samplesPerChunkHuge(Bytes& bytes)
{
    // The first entry: first chunk, samples per chunk, sample description.
    mp4::put32(bytes, mp4::audioBox(bytes, stblPath("stsc")).payload() + 12, 0x7FFFFFFF);
}
void laterChunksPastTheEnd(Bytes& bytes) { offsetsPastTheEnd(bytes, "stco", 0.5); }
void everyChunkPastTheEnd(Bytes& bytes) { offsetsPastTheEnd(bytes, "stco", 0); }
void laterLargeChunksPastTheEnd(Bytes& bytes)
{
    mp4::useLargeChunkOffsets(bytes);
    offsetsPastTheEnd(bytes, "co64", 0.5);
}

void movieDurationZero(Bytes& bytes) { setDuration(bytes, mp4::audioBox(bytes, "moov/mvhd"), 0); }
void movieDurationHuge(Bytes& bytes) { setDuration(bytes, mp4::audioBox(bytes, "moov/mvhd"), UINT64_MAX >> 1); }
void mediaDurationZero(Bytes& bytes) { setDuration(bytes, mp4::audioBox(bytes, "moov/trak/mdia/mdhd"), 0); }
void mediaDurationHuge(Bytes& bytes) { setDuration(bytes, mp4::audioBox(bytes, "moov/trak/mdia/mdhd"), UINT64_MAX >> 1); }

void randomBytes(Bytes& bytes) { fill(bytes, 0, bytes.size()); }
void garbageMediaData(Bytes& bytes)
{
    const mp4::Box mdat = mp4::topBox(bytes, "mdat");
    fill(bytes, mdat.payload(), mdat.end());
}

std::vector<DamageCase> damageCases()
{
    struct Damage {
        const char* name;
        void (*damage)(Bytes&);
        Expect inspection;
        Expect extraction;
        double least = 0;
        double most = 1;
        bool tones = true;
    };
    using enum Expect;
    const Damage damages[] = {
        {"TruncatedInFileType", truncateInFileType, issue, issue},
        {"TruncatedInMovieHeader", truncateInMovieHeader, issue, issue},
        {"TruncatedInSampleSizes", truncateInSampleSizes, either, either},
        {"TruncatedInMediaDataBeforeTheIndex", truncateInMediaData, issue, issue},
        {"IndexFirstTruncatedInSampleTable", indexFirstTruncateInSampleTable, either, either},
        // A file cut short keeps its whole index: inspection sees what it promises and can’t deliver.
        {"IndexFirstTruncatedInMediaData", indexFirstTruncateInMediaData, issue, issue},
        {"IndexFirstWithoutMediaData", indexFirstWithoutMediaData, either, issue},
        {"FileTypeSizeHuge", fileTypeSizeHuge, either, either},
        // Zero means "up to the end of the file", which is where the index is.
        {"MovieSizeZero", movieSizeZero, output, output, 0.99},
        {"MovieSizeHuge", movieSizeHuge, either, either},
        {"TrackSizeZero", trackSizeZero, either, either},
        {"TrackSizeHuge", trackSizeHuge, either, either},
        {"SampleTableSizeHuge", sampleTableSizeHuge, either, either},
        {"SampleDescriptionSizeZero", sampleDescriptionSizeZero, either, either},
        {"MediaDataSizeZero", mediaDataSizeZero, either, either},
        {"MediaDataLargeSizeHuge", mediaDataLargeSizeHuge, either, either},
        {"SampleSizesHuge", sampleSizesHuge, either, either},
        {"SampleCountHuge", sampleCountHuge, either, either},
        {"ChunkCountHuge", chunkCountHuge, either, either},
        // The first chunk then claims everything behind it, video included.
        {"SamplesPerChunkHuge", samplesPerChunkHuge, either, either, 0, 1.05, false},
        {"LaterChunksPastTheEnd", laterChunksPastTheEnd, issue, issue},
        {"EveryChunkPastTheEnd", everyChunkPastTheEnd, either, issue},
        {"LaterLargeChunksPastTheEnd", laterLargeChunksPastTheEnd, issue, issue},
        {"MovieDurationZero", movieDurationZero, output, output, 0.99},
        {"MovieDurationHuge", movieDurationHuge, output, output, 0.99},
        {"MediaDurationZero", mediaDurationZero, output, output, 0.99},
        {"MediaDurationHuge", mediaDurationHuge, output, output, 0.99},
        {"RandomBytes", randomBytes, issue, issue},
        {"GarbageMediaData", garbageMediaData, either, either, 0, 1, false},
    };
    std::vector<DamageCase> cases;
    for (const Damage& d : damages)
        for (const Source* source : {&aac, &pcm})
            cases.push_back({d.name, source, d.damage, d.inspection, d.extraction, d.least, d.most, d.tones});
    return cases;
}

class DamagedInput : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedInput, EndsInTimeWithAPlainIssueOrAValidOutput)
{
    const DamageCase& c = GetParam();
    Workspace workspace;
    const fs::path file = workspace.sources() / c.source->name;
    fixture::writeMovie(file, c.source->movie);
    const AudioJob queued = ExtractEngine::inspect(file);
    ASSERT_FALSE(queued.issue) << *queued.issue;
    Bytes bytes = mp4::readBytes(file);
    c.damage(bytes);
    if (HasFatalFailure())
        return;
    mp4::writeBytes(file, bytes);

    const AudioJob inspected = inspectInTime(file);
    if (inspected.issue) {
        EXPECT_TRUE(isPlainMessage(*inspected.issue));
        EXPECT_NE(c.inspection, Expect::output) << "inspection says: " << *inspected.issue;
    } else {
        EXPECT_FALSE(inspected.tracks.empty());
        EXPECT_NE(c.inspection, Expect::issue) << "inspection found no problem";
    }

    // What inspection found or, where it found a problem, the job queued before the
    // damage, as when a file changes after it was added: both must end plainly.
    const AudioJob& job = inspected.issue ? queued : inspected;
    for (AudioKind kind : AudioKind::allCases) {
        SCOPED_TRACE(kind.rawValue());
        const AudioResult result = extractInTime(job, kind, workspace.destination());
        const std::int64_t frames = expectPlainIssueOrDecodableOutput(result, kind, 2);
        if (c.extraction == Expect::issue) {
            EXPECT_TRUE(result.issue) << "an output from a file with nothing to read";
        }
        if (c.extraction == Expect::output) {
            EXPECT_TRUE(result.output) << result.issue.value_or("");
        }
        if (result.output && frames > 0) {
            EXPECT_GE(frames, c.least * sourceFrames);
            // AAC's last frame may carry up to one block of padding.
            EXPECT_LE(frames, c.most * sourceFrames + 1024);
            if (c.tones && frames >= sourceFrames / 5) {
                auto decoded = fixture::decodeAudioFile(*result.output);
                EXPECT_NEAR(fixture::dominantFrequency(decoded.samples[0], decoded.sampleRate),
                            fixture::toneFrequency(0, 0), 2.0);
            }
        }
        expectNothingLeftBehind(workspace, result.output);
        EXPECT_EQ(mp4::readBytes(file), bytes) << "the source was changed";
        if (result.output)
            fs::remove(*result.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Case, DamagedInput, testing::ValuesIn(damageCases()), [](const auto& info) {
    return std::string(info.param.name) + (info.param.source == &aac ? "Aac" : "Pcm");
});

} // namespace
