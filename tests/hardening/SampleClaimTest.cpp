// Movies whose sample tables claim millions of samples that their bytes can't
// hold. FFmpeg would size its index from those claims: a few kilobytes would
// cost gigabytes and seconds. Inspection and every kind of extraction must
// instead refuse them as damaged, at once and in little memory.
#include "Hardening.h"
#include "Mp4Boxes.h"

#include "ExtractEngine.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace hardening;
using mp4::Bytes;

namespace {

constexpr const char* damaged = "The file is damaged or isn’t a movie that can be read.";
constexpr std::uint32_t millions = 50'000'000;
// Inspecting a small file must stay under these, whatever it claims.
constexpr double mostMebibytes = 256;
constexpr double mostInspectionSeconds = 0.2;

struct Source {
    const char* name;
    fixture::MovieSpec movie;
};

const Source aac{"clip.mp4", {true, 1.0, {{fixture::Codec::aac, 2, 48000}}}};
const Source pcm{"clip.mov", {true, 1.0, {{fixture::Codec::pcm_s16le, 2, 44100}}}};
const Source fragmented{"fragments.mp4", {true, 1.0, {{fixture::Codec::aac, 2, 48000}}, "frag_keyframe+empty_moov"}};
const Source chapters{"chapters.m4v", {true, 1.0, {{fixture::Codec::aac, 2, 48000}}, "", 0, {0.0, 0.5}}};

constexpr const char* stbl = "moov/trak/mdia/minf/stbl/";

std::string at(const char* box) { return std::string(stbl) + box; }

Bytes u32s(std::initializer_list<std::uint32_t> values)
{
    Bytes bytes(4 * values.size());
    std::size_t offset = 0;
    for (std::uint32_t value : values) {
        mp4::put32(bytes, offset, value);
        offset += 4;
    }
    return bytes;
}

// A constant sample size needs no table: the count alone claims the samples,
// and one run of stsc puts them all in the first chunk.
void constantSizeSamples(Bytes& bytes, std::uint32_t count)
{
    mp4::replaceAudioBox(bytes, at("stsz"), mp4::makeBox("stsz", u32s({0, 1, count})));
    mp4::replaceAudioBox(bytes, at("stsc"), mp4::makeBox("stsc", u32s({0, 1, 1, count, 1})));
}

void millionsOfConstantSizeSamples(Bytes& bytes) { constantSizeSamples(bytes, millions); }

// The same claim inside a compressed movie header, which FFmpeg inflates and reads.
void compressedClaims(Bytes& bytes)
{
    millionsOfConstantSizeSamples(bytes);
    mp4::compressMovieHeader(bytes);
}

// PCM is indexed by blocks of each chunk's frames: every chunk claims two billion.
void framesPerChunkHuge(Bytes& bytes)
{
    const mp4::Box stsc = mp4::audioBox(bytes, at("stsc"));
    ASSERT_GE(mp4::get32(bytes, mp4::audioBox(bytes, at("stco")).payload() + 4), 10u) << "needs many chunks";
    const std::uint32_t runs = mp4::get32(bytes, stsc.payload() + 4);
    for (std::uint32_t i = 0; i < runs; ++i)
        mp4::put32(bytes, stsc.payload() + 12 + 12 * std::size_t{i}, 0x7FFFFFFF);
}

// A run without per-sample fields claims its samples by count alone.
void fragmentRunWithoutSampleFields(Bytes& bytes)
{
    for (const mp4::Box& moof : mp4::parse(bytes)) {
        if (moof.type != "moof")
            continue;
        for (const mp4::Box& traf : moof.children)
            for (const mp4::Box& trun : traf.children)
                if (trun.type == "trun") {
                    // Keep the data offset and first-sample flags; drop the per-sample fields.
                    mp4::put32(bytes, trun.payload(), mp4::get32(bytes, trun.payload()) & 0x0000FF);
                    mp4::put32(bytes, trun.payload() + 4, millions);
                    return;
                }
    }
    FAIL() << "no fragment run";
}

// Few enough samples for the file's size, but every edit copies the index.
void editsRepeatTheIndex(Bytes& bytes)
{
    constexpr std::uint32_t samples = 500'000;
    constexpr std::uint32_t edits = 2'000;
    mp4::appendFree(bytes, 2 * samples);
    constantSizeSamples(bytes, samples);
    Bytes list = u32s({0, edits});
    for (std::uint32_t i = 0; i < edits; ++i) {
        // Each edit spans the whole track, so FFmpeg copies every entry each time.
        const Bytes edit = u32s({0x7FFFFFFF, 0, 0x10000});
        list.insert(list.end(), edit.begin(), edit.end());
    }
    mp4::replaceAudioBox(bytes, "moov/trak/edts/elst", mp4::makeBox("elst", list));
}

// Short edits near the track's end, but its only key frame is its first
// sample: FFmpeg copies the index from there for every edit.
void editsFromTheOnlyKeyFrame(Bytes& bytes)
{
    constexpr std::uint32_t samples = 500'000;
    constexpr std::uint32_t edits = 2'000;
    mp4::appendFree(bytes, 2 * samples);
    constantSizeSamples(bytes, samples);
    Bytes tables = mp4::makeBox("stts", u32s({0, 1, samples, 1024}));
    const Bytes sync = mp4::makeBox("stss", u32s({0, 1, 1}));
    tables.insert(tables.end(), sync.begin(), sync.end());
    mp4::replaceAudioBox(bytes, at("stts"), tables);
    Bytes list = u32s({0, edits});
    for (std::uint32_t i = 0; i < edits; ++i) {
        const Bytes edit = u32s({1, 1024 * (samples - edits + i), 0x10000});
        list.insert(list.end(), edit.begin(), edit.end());
    }
    mp4::replaceAudioBox(bytes, "moov/trak/edts/elst", mp4::makeBox("elst", list));
}

// FFmpeg reads every sample of a chapter track with a seek and keeps a chapter
// for each: a microsecond and a few hundred bytes apiece. Here a million of
// them, in a file with room for that many samples, each of zero bytes of title.
void chapterSamplesHuge(Bytes& bytes)
{
    constexpr std::uint32_t samples = 1'000'000;
    const std::size_t titles = bytes.size() + 8;
    mp4::appendFree(bytes, 8 + 2 * std::size_t{samples});
    const mp4::Box* text = nullptr;
    const std::vector<mp4::Box> top = mp4::parse(bytes);
    for (const mp4::Box& moov : top)
        if (moov.type == "moov")
            for (const mp4::Box& trak : moov.children)
                if (trak.type == "trak")
                    text = &trak; // the muxer writes the chapter track last
    ASSERT_TRUE(text);
    // Its edit would otherwise keep only the samples of the movie's length.
    for (const mp4::Box& edts : text->children)
        for (const mp4::Box& elst : edts.children)
            if (elst.type == "elst")
                mp4::put32(bytes, elst.payload() + 8, 0x7FFFFFFF);
    for (const mp4::Box& mdia : text->children)
        for (const mp4::Box& minf : mdia.children)
            for (const mp4::Box& stbl : minf.children)
                for (const mp4::Box& box : stbl.children) {
                    if (box.type == "stsz") {
                        mp4::put32(bytes, box.payload() + 4, 2);
                        mp4::put32(bytes, box.payload() + 8, samples);
                    }
                    if (box.type == "stsc")
                        mp4::put32(bytes, box.payload() + 12, samples);
                    if (box.type == "stco")
                        mp4::put32(bytes, box.payload() + 8, static_cast<std::uint32_t>(titles));
                }
}

// FFmpeg keeps its fragment index sorted: segment indexes that each name a
// fragment in front of all the others make it move every entry every time.
void segmentIndexesBackwards(Bytes& bytes)
{
    constexpr std::uint32_t indexes = 100'000;
    constexpr std::size_t boxBytes = 52;
    Bytes all;
    all.reserve(indexes * boxBytes);
    for (std::uint32_t k = 0; k < indexes; ++k) {
        // Version 1: track 1, a timescale, the earliest time, then the offset of
        // the first fragment from the end of this box, 64 bits each.
        const auto anchor = static_cast<std::int64_t>(bytes.size() + all.size() + boxBytes);
        const auto target = static_cast<std::int64_t>(indexes - k) * 8;
        const auto offset = static_cast<std::uint64_t>(target - anchor);
        Bytes payload = u32s({0x01000000, 1, 1000, 0, 0, static_cast<std::uint32_t>(offset >> 32),
                              static_cast<std::uint32_t>(offset), 1, 8, 1, 0});
        const Bytes box = mp4::makeBox("sidx", payload);
        all.insert(all.end(), box.begin(), box.end());
    }
    bytes.insert(bytes.end(), all.begin(), all.end());
}

struct ClaimCase {
    const char* name;
    const Source* source;
    void (*damage)(Bytes&);
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

const ClaimCase claimCases[] = {
    {"ConstantSizeSamplesAac", &aac, millionsOfConstantSizeSamples},
    {"CompressedMovieHeader", &aac, compressedClaims},
    {"FramesPerChunkHugePcm", &pcm, framesPerChunkHuge},
    {"FragmentRunWithoutSampleFields", &fragmented, fragmentRunWithoutSampleFields},
    {"EditsRepeatTheIndex", &aac, editsRepeatTheIndex},
    {"EditsFromTheOnlyKeyFrame", &aac, editsFromTheOnlyKeyFrame},
    {"ChapterSamplesHuge", &chapters, chapterSamplesHuge},
    {"SegmentIndexesBackwards", &fragmented, segmentIndexesBackwards},
};

class SampleClaim : public testing::TestWithParam<ClaimCase> {};

TEST_P(SampleClaim, IsRefusedAsDamagedQuicklyAndInLittleMemory)
{
    const ClaimCase& c = GetParam();
    Workspace workspace;
    const fs::path file = workspace.sources() / c.source->name;
    fixture::writeMovie(file, c.source->movie);
    // Queued while the file was whole, as when it's damaged after it was added.
    const AudioJob queued = ExtractEngine::inspect(file);
    ASSERT_FALSE(queued.issue) << *queued.issue;
    Bytes bytes = mp4::readBytes(file);
    c.damage(bytes);
    if (HasFatalFailure())
        return;
    mp4::writeBytes(file, bytes);

    const Footprint inspection = measureInChild([&] { return ExtractEngine::inspect(file).issue; });
    EXPECT_EQ(inspection.issue.value_or("no issue"), damaged);
    EXPECT_LT(inspection.seconds, mostInspectionSeconds);
    EXPECT_LT(inspection.peakMebibytes, mostMebibytes);

    for (AudioKind kind : AudioKind::allCases) {
        SCOPED_TRACE(kind.rawValue());
        const Footprint extraction = measureInChild([&]() -> std::optional<std::string> {
            AudioSettings settings;
            settings.kind = kind;
            const auto results = ExtractEngine::batch({queued}, settings, workspace.destination(), {});
            return results.empty() ? "no result" : results.front().issue;
        });
        EXPECT_EQ(extraction.issue.value_or("no issue"), damaged);
        EXPECT_LT(extraction.seconds, 1.0);
        EXPECT_LT(extraction.peakMebibytes, mostMebibytes);
        expectNothingLeftBehind(workspace, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Case, SampleClaim, testing::ValuesIn(claimCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
