#include "ReadingTestSupport.h"

#include "AudioAnalysis.h"
#include "MovieFixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <stop_token>

namespace {

using namespace reading_test;
using media::AssetReader;
using media::AudioFormat;
using media::CommonFormat;
using media::MediaAsset;
using Status = media::AssetReader::Status;

constexpr double toneTolerance = 15.0;

// The fixture's AAC encoder codes the fourth of six channels as LFE, which keeps only low tones.
double toneFor(int track, int channel, int channels)
{
    return channels == 6 && channel == 3 ? 80.0 : fixture::toneFrequency(track, channel);
}

void expectTones(const std::vector<std::vector<float>>& channels, int rate, int track)
{
    for (std::size_t c = 0; c < channels.size(); ++c)
        EXPECT_NEAR(fixture::dominantFrequency(channels[c], rate),
                    toneFor(track, static_cast<int>(c), static_cast<int>(channels.size())), toneTolerance)
            << "channel " << c;
}

// Each buffer starts where the one before ended, so times only ever go forward.
void expectContiguousTimes(const std::vector<media::SampleBuffer>& buffers)
{
    ASSERT_FALSE(buffers.empty());
    EXPECT_NEAR(buffers.front().presentationTimeSeconds(), 0.0, 0.05);
    for (std::size_t i = 1; i < buffers.size(); ++i) {
        const auto& before = buffers[i - 1];
        double expected = before.presentationTimeSeconds()
                        + static_cast<double>(before.numSamples()) / before.formatDescription()->sampleRate;
        EXPECT_GT(buffers[i].presentationTimeSeconds(), before.presentationTimeSeconds()) << "buffer " << i;
        EXPECT_NEAR(buffers[i].presentationTimeSeconds(), expected, 1e-3) << "buffer " << i;
    }
}

void expectFloat32Interleaved(const std::vector<media::SampleBuffer>& buffers, double rate, int channels)
{
    const AudioFormat expected = AudioFormat::float32Interleaved(rate, channels);
    for (const auto& b : buffers) {
        auto format = AudioFormat::fromStreamDescription(b.formatDescription().value());
        ASSERT_TRUE(format);
        ASSERT_EQ(*format, expected);
    }
}

// ---------------------------------------------------------------------------

struct AacCase {
    const char* name;
    int tracks;
    int track; // the one read
    int channels;
    int rate;
};

void PrintTo(const AacCase& c, std::ostream* os) { *os << c.name; }

class DecodingOutputTest : public TempFolderTest, public ::testing::WithParamInterface<AacCase> {};

TEST_P(DecodingOutputTest, GivesFloatSamplesOfTheChosenTrackOnly)
{
    const AacCase& c = GetParam();
    const auto path = folder / "movie.mp4";
    fixture::MovieSpec spec{.seconds = 1.0};
    for (int t = 0; t < c.tracks; ++t) {
        std::vector<double> tones;
        for (int ch = 0; ch < c.channels; ++ch)
            tones.push_back(toneFor(t, ch, c.channels));
        spec.audio.push_back({.channels = c.channels, .sampleRate = c.rate, .frequencies = tones});
    }
    fixture::writeMovie(path, spec);

    MediaAsset asset = MediaAsset::open(path);
    ReadAll read = readAll(asset, asset.audioTracks().at(static_cast<std::size_t>(c.track)), true);

    EXPECT_EQ(read.status, Status::completed) << read.error;
    expectFloat32Interleaved(read.buffers, c.rate, c.channels);
    expectContiguousTimes(read.buffers);
    const auto channels = channelsOf(read.buffers);
    expectTones(channels, c.rate, c.track);

    // Priming samples trimmed at the start and the last frame's padding at the end, as a player plays it.
    const fixture::DecodedAudio reference = fixture::decodeAudioFile(path, c.track);
    ASSERT_EQ(read.frames(), reference.frames());
    ASSERT_EQ(channels.size(), reference.samples.size());
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
        float worst = 0;
        for (std::size_t f = 0; f < channels[ch].size(); ++f)
            worst = std::max(worst, std::abs(channels[ch][f] - reference.samples[ch][f]));
        EXPECT_LT(worst, 1e-6f) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Case, DecodingOutputTest,
                         ::testing::Values(AacCase{"FirstOfTwo", 2, 0, 2, 48000}, AacCase{"SecondOfTwo", 2, 1, 2, 48000},
                                           AacCase{"Mono22k", 1, 0, 1, 22050}, AacCase{"Surround44k", 1, 0, 6, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

struct PcmCase {
    const char* name;
    fixture::Codec codec;
    int bits;
    bool isFloat;
    bool isBigEndian;
    CommonFormat common;
};

void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class PcmTrackTest : public TempFolderTest, public ::testing::WithParamInterface<PcmCase> {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        path = folder / "pcm.mov";
        fixture::writeMovie(path, {.seconds = 1.0, .audio = {{.codec = GetParam().codec, .sampleRate = 44100}}});
    }
    std::filesystem::path path;
};

TEST_P(PcmTrackTest, StoredOutputHandsOnTheSamplesAsTheTrackHoldsThem)
{
    const PcmCase& c = GetParam();
    MediaAsset asset = MediaAsset::open(path);
    ReadAll read = readAll(asset, asset.audioTracks().at(0), false);

    EXPECT_EQ(read.status, Status::completed) << read.error;
    ASSERT_FALSE(read.buffers.empty());
    for (const auto& b : read.buffers) {
        media::StreamDescription d = b.formatDescription().value();
        ASSERT_TRUE(d.isLinearPCM);
        ASSERT_EQ(d.bitsPerChannel, c.bits);
        ASSERT_EQ(d.isFloat, c.isFloat);
        ASSERT_EQ(d.isBigEndian, c.isBigEndian);
        ASSERT_FALSE(d.isNonInterleaved);
        ASSERT_EQ(d.sampleRate, 44100);
        ASSERT_EQ(d.channelsPerFrame, 2);
        ASSERT_EQ(AudioFormat::fromStreamDescription(d)->commonFormat(), c.common);
    }
    EXPECT_EQ(read.frames(), 44100);
    expectContiguousTimes(read.buffers);
    expectTones(channelsOf(read.buffers), 44100, 0);
}

TEST_P(PcmTrackTest, DecodingOutputGivesTheSameSamplesAsFloat)
{
    MediaAsset asset = MediaAsset::open(path);
    ReadAll read = readAll(asset, asset.audioTracks().at(0), true);

    EXPECT_EQ(read.status, Status::completed) << read.error;
    expectFloat32Interleaved(read.buffers, 44100, 2);
    EXPECT_EQ(read.frames(), 44100);
    expectContiguousTimes(read.buffers);
    expectTones(channelsOf(read.buffers), 44100, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codec, PcmTrackTest,
    ::testing::Values(PcmCase{"s16le", fixture::Codec::pcm_s16le, 16, false, false, CommonFormat::pcmInt16},
                      PcmCase{"s16be", fixture::Codec::pcm_s16be, 16, false, true, CommonFormat::other},
                      PcmCase{"s24le", fixture::Codec::pcm_s24le, 24, false, false, CommonFormat::other},
                      PcmCase{"s24be", fixture::Codec::pcm_s24be, 24, false, true, CommonFormat::other},
                      PcmCase{"f32le", fixture::Codec::pcm_f32le, 32, true, false, CommonFormat::pcmFloat32},
                      PcmCase{"f32be", fixture::Codec::pcm_f32be, 32, true, true, CommonFormat::other}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

struct CopyCase {
    const char* name;
    std::int64_t offset; // from the buffer's start; negative counts from its end
    std::int64_t frames;
    std::uint32_t capacity;
    bool float32Destination;
    bool accepted;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyPcmDataTest : public TempFolderTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyPcmDataTest, CopiesOnlyWhatFitsAndMatches)
{
    const CopyCase& c = GetParam();
    const auto path = folder / "s16.mov";
    fixture::writeMovie(path, {.video = false, .seconds = 0.5, .audio = {{.codec = fixture::Codec::pcm_s16le}}});
    MediaAsset asset = MediaAsset::open(path);
    ReadAll read = readAll(asset, asset.audioTracks().at(0), false);
    ASSERT_FALSE(read.buffers.empty());
    const media::SampleBuffer& buffer = read.buffers.front();
    const std::int64_t n = buffer.numSamples();
    ASSERT_GT(n, 16);

    auto own = AudioFormat::fromStreamDescription(*buffer.formatDescription()).value();
    auto format = c.float32Destination ? AudioFormat::float32Interleaved(own.sampleRate(), own.channels()) : own;
    auto pcm = media::PcmBuffer::make(format, c.capacity == 0 ? static_cast<std::uint32_t>(n) : c.capacity).value();
    const std::int64_t offset = c.offset < 0 ? n + c.offset : c.offset;
    const std::int64_t frames = c.frames == 0 ? n : c.frames;

    ASSERT_EQ(buffer.copyPCMData(offset, frames, pcm), c.accepted);
    if (!c.accepted)
        return;
    const std::vector<std::uint8_t> all = bytesOf(buffer);
    const auto bpf = static_cast<std::size_t>(own.bytesPerFrame());
    EXPECT_TRUE(std::equal(pcm.plane(0), pcm.plane(0) + static_cast<std::size_t>(frames) * bpf,
                           all.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(offset) * bpf)));
}

// frames 0 = the whole buffer; capacity 0 = the buffer's length.
INSTANTIATE_TEST_SUITE_P(
    Case, CopyPcmDataTest,
    ::testing::Values(CopyCase{"Whole", 0, 0, 0, false, true}, CopyCase{"Tail", -5, 5, 8, false, true},
                      CopyCase{"PastTheEnd", -5, 6, 8, false, false},
                      CopyCase{"NegativeOffset", -1000000, 1, 8, false, false},
                      CopyCase{"MoreThanCapacity", 0, 9, 8, false, false},
                      CopyCase{"OtherFormat", 0, 4, 8, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

enum class Pick { video, audioStored, audioDecoded, missing, negative };

struct OutputCase {
    const char* name;
    Pick pick;
    bool accepted;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class CanAddOutputTest : public TempFolderTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(CanAddOutputTest, AcceptsOnlyAudioItCanDeliver)
{
    const auto path = folder / "aac.mp4";
    fixture::writeMovie(path, {.seconds = 0.2, .audio = {{}}});
    MediaAsset asset = MediaAsset::open(path);
    AssetReader reader(asset);
    media::AssetTrack track;
    bool decode = true;
    switch (GetParam().pick) {
    case Pick::video:
        track = asset.videoTracks().at(0);
        break;
    case Pick::audioStored:
        track = asset.audioTracks().at(0);
        decode = false; // AAC isn't plain PCM
        break;
    case Pick::audioDecoded:
        track = asset.audioTracks().at(0);
        break;
    case Pick::missing:
        track = {99};
        break;
    case Pick::negative:
        track = {-1};
        break;
    }
    EXPECT_EQ(reader.canAddOutput(track, decode), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Track, CanAddOutputTest,
                         ::testing::Values(OutputCase{"Video", Pick::video, false},
                                           OutputCase{"AacStored", Pick::audioStored, false},
                                           OutputCase{"AacDecoded", Pick::audioDecoded, true},
                                           OutputCase{"Missing", Pick::missing, false},
                                           OutputCase{"Negative", Pick::negative, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

enum class StopBy { cancelReading, stopToken };

class StopTest : public TempFolderTest, public ::testing::WithParamInterface<StopBy> {};

TEST_P(StopTest, NoBufferFollowsAStop)
{
    const auto path = folder / "aac.mp4";
    fixture::writeMovie(path, {.seconds = 1.0, .audio = {{}}});
    MediaAsset asset = MediaAsset::open(path);
    std::stop_source stop;
    AssetReader reader(asset, stop.get_token());
    auto track = asset.audioTracks().at(0);
    ASSERT_TRUE(reader.canAddOutput(track, true));
    reader.addOutput(track, true);
    ASSERT_TRUE(reader.startReading());
    ASSERT_TRUE(reader.copyNextSampleBuffer());

    if (GetParam() == StopBy::cancelReading)
        reader.cancelReading();
    else
        stop.request_stop();

    EXPECT_FALSE(reader.copyNextSampleBuffer());
    EXPECT_FALSE(reader.copyNextSampleBuffer());
    EXPECT_EQ(reader.status(), Status::cancelled);
    EXPECT_EQ(reader.errorDescription(), "");
}

INSTANTIATE_TEST_SUITE_P(By, StopTest, ::testing::Values(StopBy::cancelReading, StopBy::stopToken));

// ---------------------------------------------------------------------------

// The first reader of an asset reads through the asset's own view of the file.
enum class Sharing {
    // The first has read the track to its end; the second must not start there.
    secondReaderOfAnAsset,
    // The reader still needs the view its asset opened.
    readerOutlivesItsAsset,
};

class SharedViewTest : public TempFolderTest, public ::testing::WithParamInterface<Sharing> {};

TEST_P(SharedViewTest, TheReaderGetsTheWholeTrackFromItsStart)
{
    const auto path = folder / "aac.mp4";
    fixture::writeMovie(path, {.seconds = 1.0, .audio = {{}}});
    MediaAsset reference = MediaAsset::open(path);
    const ReadAll expected = readAll(reference, reference.audioTracks().at(0), true);
    ASSERT_EQ(expected.status, Status::completed);

    std::optional<MediaAsset> asset = MediaAsset::open(path);
    const auto track = asset->audioTracks().at(0);
    if (GetParam() == Sharing::secondReaderOfAnAsset) {
        ASSERT_EQ(readAll(*asset, track, true).frames(), expected.frames());
    }
    AssetReader reader(*asset);
    ASSERT_TRUE(reader.canAddOutput(track, true));
    reader.addOutput(track, true);
    if (GetParam() == Sharing::readerOutlivesItsAsset)
        asset.reset();
    ASSERT_TRUE(reader.startReading());
    std::vector<media::SampleBuffer> buffers;
    while (auto buffer = reader.copyNextSampleBuffer())
        buffers.push_back(*buffer);

    EXPECT_EQ(reader.status(), Status::completed) << reader.errorDescription();
    EXPECT_TRUE(channelsOf(buffers) == channelsOf(expected.buffers)) << "not the same samples";
}

const char* nameOf(Sharing s)
{
    return s == Sharing::secondReaderOfAnAsset ? "SecondReaderOfAnAsset" : "ReaderOutlivesItsAsset";
}

void PrintTo(Sharing s, std::ostream* os) { *os << nameOf(s); }

INSTANTIATE_TEST_SUITE_P(Case, SharedViewTest,
                         ::testing::Values(Sharing::secondReaderOfAnAsset, Sharing::readerOutlivesItsAsset),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// ---------------------------------------------------------------------------

enum class Damage {
    // The middle of the media data cut out: later chunk offsets point into the index or past the end.
    cutOut,
    // A third of the media data overwritten with noise: the index is intact but packets are garbage.
    noise,
    // The same over a fortieth of it: a few packets.
    shortNoise,
};

struct DamageCase {
    const char* name;
    fixture::Codec codec;
    Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedFileTest : public TempFolderTest, public ::testing::WithParamInterface<DamageCase> {};

std::vector<char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_P(DamagedFileTest, ReaderEndsWithoutCrashing)
{
    const DamageCase& c = GetParam();
    const auto path = folder / "damaged.mov";
    fixture::writeMovie(path, {.seconds = 2.0, .audio = {{.codec = c.codec}}});
    std::vector<char> bytes = fileBytes(path);
    // The fixture's muxer writes the index after the media data.
    const std::string_view all(bytes.data(), bytes.size());
    const std::size_t moov = all.rfind("moov");
    const std::size_t mdat = all.find("mdat");
    ASSERT_NE(moov, std::string_view::npos);
    ASSERT_NE(mdat, std::string_view::npos);
    ASSERT_LT(mdat, moov);
    const std::size_t dataBegin = mdat + 4;
    const std::size_t dataEnd = moov - 4;
    // A short burst of damage hits a few packets; a long one, a third of the track.
    const std::size_t length = c.damage == Damage::shortNoise ? (dataEnd - dataBegin) / 40 : (dataEnd - dataBegin) / 3;
    const std::size_t from = dataBegin + (dataEnd - dataBegin) / 3;
    const std::size_t to = from + length;
    if (c.damage == Damage::cutOut) {
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
        // The media data box shrinks with it, or the demuxer would skip past the index and refuse the file.
        auto* header = reinterpret_cast<unsigned char*>(bytes.data() + mdat - 4);
        std::uint32_t size = std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16
                           | std::uint32_t{header[2]} << 8 | header[3];
        ASSERT_GT(size, 1u) << "a 64-bit box size";
        size -= static_cast<std::uint32_t>(to - from);
        for (int i = 0; i < 4; ++i)
            header[i] = static_cast<unsigned char>(size >> (24 - 8 * i));
    } else {
        std::mt19937 noise(7);
        for (std::size_t i = from; i < to; ++i)
            bytes[i] = static_cast<char>(noise());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    for (bool decode : {true, false}) {
        SCOPED_TRACE(decode ? "decoding" : "stored");
        MediaAsset asset = MediaAsset::open(path);
        auto track = asset.audioTracks().at(0);
        AssetReader reader(asset);
        if (!reader.canAddOutput(track, decode))
            continue;
        reader.addOutput(track, decode);
        ASSERT_TRUE(reader.startReading());
        std::int64_t frames = 0;
        while (auto buffer = reader.copyNextSampleBuffer()) {
            frames += buffer->numSamples();
            if (buffer->numSamples() > 0) {
                EXPECT_FALSE(bytesOf(*buffer).empty());
            }
        }
        Status status = reader.status();
        EXPECT_TRUE(status == Status::completed || status == Status::failed);
        if (status == Status::failed) {
            EXPECT_FALSE(reader.errorDescription().empty());
        }
        if (c.damage == Damage::shortNoise || (c.damage == Damage::noise && c.codec != fixture::Codec::aac)) {
            // A few packets that fail to decode become silence of their length, so the
            // track keeps its every frame and its timing; stored samples are just noise.
            EXPECT_EQ(status, Status::completed) << reader.errorDescription();
            EXPECT_EQ(frames, 96000);
        } else if (c.damage == Damage::noise) {
            // A third of the packets damaged is no glitch: the track fails in plain words.
            EXPECT_EQ(status, Status::failed);
            EXPECT_EQ(reader.errorReason(), media::FailureReason::audioDamaged);
        } else {
            // The undamaged first third always comes out.
            EXPECT_GT(frames, 30000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Case, DamagedFileTest,
    ::testing::Values(DamageCase{"AacCutOut", fixture::Codec::aac, Damage::cutOut},
                      DamageCase{"AacNoise", fixture::Codec::aac, Damage::noise},
                      DamageCase{"AacShortNoise", fixture::Codec::aac, Damage::shortNoise},
                      DamageCase{"PcmCutOut", fixture::Codec::pcm_s16le, Damage::cutOut},
                      DamageCase{"PcmNoise", fixture::Codec::pcm_s16le, Damage::noise}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// ---------------------------------------------------------------------------

namespace {

std::vector<std::uint8_t> concatenated(const std::vector<media::SampleBuffer>& buffers)
{
    std::vector<std::uint8_t> all;
    for (const media::SampleBuffer& b : buffers) {
        const std::vector<std::uint8_t> bytes = reading_test::bytesOf(b);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

struct RangeCase {
    const char* name;
    fixture::Codec codec;
    bool decode;
    std::int64_t from;
    std::int64_t to;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class FrameRangeTest : public reading_test::TempFolderTest, public ::testing::WithParamInterface<RangeCase> {};

} // namespace

// A reader that seeks to a range gives, bit for bit, the frames a reader from
// the start gives there: what parallel extraction stitches together.
TEST_P(FrameRangeTest, GivesExactlyTheFramesOfAWholeRead)
{
    const RangeCase& c = GetParam();
    const auto path = folder / "clip.mov";
    // Noise substitution would make an AAC decoder differ after a seek (its
    // random state runs through the whole track); that case is the probe's.
    fixture::writeMovie(path, {.seconds = 3.0,
                               .audio = {{.codec = c.codec, .channels = 2, .sampleRate = 48000,
                                          .noiseSubstitution = false}}});
    MediaAsset whole = MediaAsset::open(path);
    const auto track = whole.audioTracks().at(0);
    const reading_test::ReadAll all = reading_test::readAll(whole, track, c.decode);
    ASSERT_EQ(all.status, Status::completed);
    const std::vector<std::uint8_t> reference = concatenated(all.buffers);
    const std::size_t frameBytes = reference.size() / static_cast<std::size_t>(all.frames());

    MediaAsset asset = MediaAsset::open(path);
    AssetReader reader(asset);
    reader.addOutput(track, c.decode);
    reader.setFrameRange(c.from, c.to, 4096, 48000);
    ASSERT_TRUE(reader.startReading());
    std::vector<media::SampleBuffer> buffers;
    while (auto buffer = reader.copyNextSampleBuffer())
        buffers.push_back(*buffer);
    ASSERT_EQ(reader.status(), Status::completed) << reader.errorDescription();
    const std::vector<std::uint8_t> got = concatenated(buffers);
    const std::int64_t end = std::min<std::int64_t>(c.to, all.frames());
    ASSERT_EQ(got.size(), static_cast<std::size_t>(end - c.from) * frameBytes);
    const auto mismatch = std::mismatch(got.begin(), got.end(), reference.begin() + static_cast<std::ptrdiff_t>(c.from * frameBytes));
    EXPECT_EQ(mismatch.first, got.end()) << "first difference at frame "
                                         << (mismatch.first - got.begin()) / static_cast<std::ptrdiff_t>(frameBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Case, FrameRangeTest,
    ::testing::Values(RangeCase{"AacMiddle", fixture::Codec::aac, true, 48000, 96000},
                      RangeCase{"AacOffGrid", fixture::Codec::aac, true, 50001, 70007},
                      RangeCase{"AacToTheEnd", fixture::Codec::aac, true, 100000, INT64_MAX},
                      RangeCase{"AacFromTheStart", fixture::Codec::aac, true, 0, 30000},
                      RangeCase{"PcmStoredMiddle", fixture::Codec::pcm_s16le, false, 47999, 96001},
                      RangeCase{"PcmDecodedToTheEnd", fixture::Codec::pcm_s24be, true, 120000, INT64_MAX}),
    [](const auto& info) { return std::string(info.param.name); });
