#include "WritingFixtures.h"

#include "AudioAnalysis.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/detail/SampleBufferImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

using media::AacSettings;
using media::AssetWriter;
using media::SampleBuffer;
using media::StreamDescription;
using writing::interleavedTones;
using writing::OpenFile;
namespace fs = std::filesystem;
using Status = AssetWriter::Status;

// How the samples of a source track may be laid out in a sample buffer.
struct Layout {
    int bits = 32;
    bool isFloat = true;
    bool isBigEndian = false;
};

constexpr Layout float32{32, true, false};
constexpr Layout float64{64, true, false};
constexpr Layout int16{16, false, false};
constexpr Layout int16BE{16, false, true};
constexpr Layout int24{24, false, false};
constexpr Layout int24BE{24, false, true};
constexpr Layout int32{32, false, false};
constexpr Layout int8{8, false, false};

std::vector<std::uint8_t> encode(const std::vector<float>& samples, Layout layout)
{
    const int width = layout.bits / 8;
    std::vector<std::uint8_t> bytes(samples.size() * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint64_t value = 0;
        if (layout.isFloat && width == 4) {
            value = std::bit_cast<std::uint32_t>(samples[i]);
        } else if (layout.isFloat) {
            value = std::bit_cast<std::uint64_t>(static_cast<double>(samples[i]));
        } else {
            const double scale = std::ldexp(1.0, layout.bits - 1);
            const double clamped = std::clamp(std::round(samples[i] * scale), -scale, scale - 1);
            value = static_cast<std::uint64_t>(static_cast<std::int64_t>(clamped));
        }
        for (int b = 0; b < width; ++b) {
            const int shift = 8 * (layout.isBigEndian ? width - 1 - b : b);
            bytes[i * width + b] = static_cast<std::uint8_t>(value >> shift);
        }
    }
    return bytes;
}

// A stretch of source audio: one tone per channel in one layout.
struct Segment {
    int rate = 44100;
    std::vector<double> frequencies;
    Layout layout;
    std::int64_t frames = 0;
};

// Sample buffers pointing into bytes kept alive by the caller, as the reader's
// buffers point into packets and frames.
std::vector<SampleBuffer> sampleBuffers(const Segment& segment, const std::vector<std::uint8_t>& bytes,
                                        std::int64_t chunk, double& time)
{
    const auto channels = static_cast<std::int64_t>(segment.frequencies.size());
    const std::size_t frameBytes = static_cast<std::size_t>(channels * segment.layout.bits / 8);
    std::vector<SampleBuffer> buffers;
    for (std::int64_t offset = 0; offset < segment.frames; offset += chunk) {
        auto impl = std::make_shared<SampleBuffer::Impl>();
        impl->description = StreamDescription{static_cast<double>(segment.rate), channels, true, segment.layout.bits,
                                              segment.layout.isFloat, segment.layout.isBigEndian, false};
        impl->frames = std::min(chunk, segment.frames - offset);
        impl->presentationTime = time;
        impl->data = bytes.data() + static_cast<std::size_t>(offset) * frameBytes;
        impl->size = static_cast<std::size_t>(impl->frames) * frameBytes;
        time += static_cast<double>(impl->frames) / segment.rate;
        buffers.emplace_back(std::move(impl));
    }
    return buffers;
}

// Runs a writer over the segments in buffers of an awkward size; the outcome is in its status.
std::unique_ptr<AssetWriter> writeSegments(const OpenFile& file, const AacSettings& settings,
                                           const std::vector<Segment>& segments, std::int64_t chunk = 1000)
{
    std::unique_ptr<AssetWriter> writer = AssetWriter::make(file.descriptor());
    if (!writer) {
        ADD_FAILURE() << "no writer";
        return writer;
    }
    EXPECT_TRUE(writer->canAddInput(settings));
    writer->addInput(settings);
    if (!writer->startWriting())
        return writer;
    writer->startSession(0.0);
    double time = 0;
    for (const Segment& segment : segments) {
        const std::vector<std::uint8_t> bytes =
            encode(interleavedTones(segment.frequencies, segment.rate, segment.frames), segment.layout);
        for (const SampleBuffer& buffer : sampleBuffers(segment, bytes, chunk, time)) {
            if (!writer->append(buffer))
                return writer;
        }
    }
    writer->markAsFinished();
    writer->finishWriting();
    return writer;
}

class AssetWriterTest : public ::TempFolderTest {};

struct ConversionCase {
    const char* name;
    Segment input;
    AacSettings output;
    std::vector<double> outputFrequencies;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class AssetWriterConversionTest : public AssetWriterTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(AssetWriterConversionTest, ProducesAacInTheInputSettingsWithTheSourceDurationAndTones)
{
    const ConversionCase& c = GetParam();
    const fs::path path = folder / "out.m4a";
    const OpenFile file(path);
    const std::unique_ptr<AssetWriter> writer = writeSegments(file, c.output, {c.input});
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->status(), Status::completed) << writer->error().value_or("");
    EXPECT_FALSE(writer->error());
    EXPECT_TRUE(file.isOpen());

    const fixture::DecodedAudio audio = fixture::decodeAudioFile(path);
    EXPECT_NE(audio.container.find("m4a"), std::string::npos) << audio.container;
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(audio.sampleRate, static_cast<int>(c.output.sampleRate));
    EXPECT_EQ(audio.channels, c.output.channels);
    // The encoder gives the audio's onset, after its block of leading silence,
    // about one frame's bits more; over a clip this short that shows.
    const double onsetFrame = static_cast<double>(c.output.bitRate) * 1024.0 / c.output.sampleRate
                            / audio.durationSeconds();
    EXPECT_NEAR(static_cast<double>(audio.bitRate), static_cast<double>(c.output.bitRate),
                c.output.bitRate * 0.1 + onsetFrame);
    EXPECT_NEAR(audio.durationSeconds(), static_cast<double>(c.input.frames) / c.input.rate, 2.0 / audio.sampleRate);
    ASSERT_EQ(audio.samples.size(), c.outputFrequencies.size());
    for (std::size_t channel = 0; channel < c.outputFrequencies.size(); ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_NEAR(fixture::dominantFrequency(audio.samples[channel], audio.sampleRate),
                    c.outputFrequencies[channel], 2.0);
        // Every case maps each output channel to exactly one input channel, so the
        // level shows whether a sample layout was read at the right scale.
        EXPECT_NEAR(fixture::rms(audio.samples[channel]), 0.5 / std::sqrt(2.0), 0.03);
    }
}

const AacSettings stereo44k{44100, 2, 160000};

INSTANTIATE_TEST_SUITE_P(
    Inputs, AssetWriterConversionTest,
    ::testing::Values(
        ConversionCase{"Float32Stereo44k", {44100, {440, 660}, float32, 88200 + 321}, stereo44k, {440, 660}},
        ConversionCase{"Float32FivePointOne48kToStereo",
                       {48000, {440, 660, 0, 0, 0, 0}, float32, 96000 + 77},
                       stereo44k,
                       {440, 660}},
        ConversionCase{"Int16Stereo48k", {48000, {550, 330}, int16, 96000}, stereo44k, {550, 330}},
        ConversionCase{"Int16BigEndian", {44100, {440, 660}, int16BE, 66150}, stereo44k, {440, 660}},
        ConversionCase{"Int24BigEndian48k", {48000, {440, 660}, int24BE, 72000}, stereo44k, {440, 660}},
        ConversionCase{"Int24", {44100, {440, 660}, int24, 66150}, stereo44k, {440, 660}},
        ConversionCase{"Int32Mono96kToMono48k", {96000, {1000}, int32, 96000}, AacSettings{48000, 1, 96000}, {1000}},
        ConversionCase{"Float64Stereo22k", {22050, {440, 660}, float64, 33075}, stereo44k, {440, 660}},
        ConversionCase{"SignedInt8", {44100, {440, 660}, int8, 44100}, stereo44k, {440, 660}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssetWriterTest, AChangeOfInputFormatMidStreamKeepsEveryFrame)
{
    const fs::path path = folder / "out.m4a";
    const Segment first{48000, {440, 660}, int16, 48000};
    const Segment second{44100, {440, 660}, float32, 44100};
    const OpenFile file(path);
    const std::unique_ptr<AssetWriter> writer = writeSegments(file, stereo44k, {first, second});
    ASSERT_EQ(writer->status(), Status::completed) << writer->error().value_or("");

    const fixture::DecodedAudio audio = fixture::decodeAudioFile(path);
    EXPECT_NEAR(audio.durationSeconds(), 2.0, 2.0 / 44100);
    EXPECT_NEAR(fixture::dominantFrequency(audio.samples[0], audio.sampleRate), 440, 2.0);
}

TEST_F(AssetWriterTest, MakeGivesNoWriterWhileDisabledForTesting)
{
    const OpenFile file(folder / "a.m4a");
    AssetWriter::setAvailableForTesting(false);
    const bool made = AssetWriter::make(file.descriptor()) != nullptr;
    AssetWriter::setAvailableForTesting(true);
    EXPECT_FALSE(made);
    EXPECT_TRUE(AssetWriter::make(file.descriptor()));
    // Nothing is written before startWriting.
    EXPECT_EQ(fs::file_size(folder / "a.m4a"), 0u);
}

struct InputCase {
    const char* name;
    AacSettings settings;
    bool accepted;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class AssetWriterInputTest : public AssetWriterTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(AssetWriterInputTest, AcceptsOnlySettingsTheEncoderCanMeet)
{
    const OpenFile file(folder / "a.m4a");
    const std::unique_ptr<AssetWriter> writer = AssetWriter::make(file.descriptor());
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->canAddInput(GetParam().settings), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Settings, AssetWriterInputTest,
                         ::testing::Values(InputCase{"Stereo44k", {44100, 2, 160000}, true},
                                           InputCase{"Mono48k", {48000, 1, 64000}, true},
                                           // An M4A output is mono or stereo.
                                           InputCase{"EightChannels", {48000, 8, 512000}, false},
                                           InputCase{"NoRate", {0, 2, 160000}, false},
                                           InputCase{"NoChannels", {44100, 0, 160000}, false},
                                           InputCase{"NineChannels", {44100, 9, 160000}, false},
                                           InputCase{"NoBitRate", {44100, 2, 0}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssetWriterTest, ABufferInALayoutItCannotReadFailsTheWriter)
{
    const OpenFile file(folder / "a.m4a");
    const std::unique_ptr<AssetWriter> writer = AssetWriter::make(file.descriptor());
    writer->addInput(stereo44k);
    ASSERT_TRUE(writer->startWriting());
    std::vector<std::uint8_t> bytes(1200);
    auto impl = std::make_shared<SampleBuffer::Impl>();
    impl->description = StreamDescription{44100, 2, true, 12, false, false, false};
    impl->frames = 400;
    impl->data = bytes.data();
    impl->size = bytes.size();
    EXPECT_FALSE(writer->append(SampleBuffer(impl)));
    EXPECT_EQ(writer->status(), Status::failed);
    EXPECT_TRUE(writer->error());
}

TEST_F(AssetWriterTest, CancellingStopsTheWriterForGood)
{
    const OpenFile file(folder / "a.m4a");
    const std::unique_ptr<AssetWriter> writer = AssetWriter::make(file.descriptor());
    writer->addInput(stereo44k);
    ASSERT_TRUE(writer->startWriting());
    const Segment segment{44100, {440, 660}, float32, 4000};
    const std::vector<std::uint8_t> bytes = encode(interleavedTones(segment.frequencies, 44100, 4000), float32);
    double time = 0;
    const std::vector<SampleBuffer> buffers = sampleBuffers(segment, bytes, 2000, time);
    ASSERT_TRUE(writer->append(buffers[0]));

    writer->cancelWriting();
    EXPECT_EQ(writer->status(), Status::cancelled);
    EXPECT_FALSE(writer->append(buffers[1]));
    writer->finishWriting();
    EXPECT_EQ(writer->status(), Status::cancelled);
}

// Buffers are encoded on the writer's own thread, after append has returned.
TEST_F(AssetWriterTest, TheCallerMayReuseABuffersMemoryOnceAppendReturns)
{
    const fs::path path = folder / "a.m4a";
    const OpenFile file(path);
    const std::unique_ptr<AssetWriter> writer = AssetWriter::make(file.descriptor());
    writer->addInput(stereo44k);
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(0.0);
    constexpr std::int64_t total = 44100;
    constexpr std::int64_t chunk = 1000;
    constexpr std::size_t frameBytes = 2 * sizeof(float);
    const std::vector<std::uint8_t> tones = encode(interleavedTones({440, 660}, 44100, total), float32);
    // What the caller puts in its memory next: louder and far higher, so it would
    // stand out in the file had the writer read the memory late.
    const std::vector<std::uint8_t> later = encode(interleavedTones({3000, 3000}, 44100, chunk, 0.9), float32);
    std::vector<std::uint8_t> memory(later.size());
    for (std::int64_t offset = 0; offset < total; offset += chunk) {
        const std::int64_t frames = std::min(chunk, total - offset);
        std::memcpy(memory.data(), tones.data() + static_cast<std::size_t>(offset) * frameBytes,
                    static_cast<std::size_t>(frames) * frameBytes);
        auto impl = std::make_shared<SampleBuffer::Impl>();
        impl->description = StreamDescription{44100, 2, true, 32, true, false, false};
        impl->frames = frames;
        impl->presentationTime = static_cast<double>(offset) / 44100;
        impl->data = memory.data();
        impl->size = static_cast<std::size_t>(frames) * frameBytes;
        ASSERT_TRUE(writer->append(SampleBuffer(impl)));
        std::memcpy(memory.data(), later.data(), later.size());
    }
    writer->markAsFinished();
    writer->finishWriting();
    ASSERT_EQ(writer->status(), Status::completed) << writer->error().value_or("");

    const fixture::DecodedAudio audio = fixture::decodeAudioFile(path);
    EXPECT_NEAR(audio.durationSeconds(), 1.0, 1.0 / 44100);
    EXPECT_NEAR(fixture::dominantFrequency(audio.samples[0], audio.sampleRate), 440, 2.0);
    EXPECT_NEAR(fixture::dominantFrequency(audio.samples[1], audio.sampleRate), 660, 2.0);
}

TEST_F(AssetWriterTest, AWriterDestroyedWhileEncodingStopsAndLeavesTheFileForTheCaller)
{
    const fs::path path = folder / "a.m4a";
    const OpenFile file(path);
    {
        const std::unique_ptr<AssetWriter> writer = AssetWriter::make(file.descriptor());
        writer->addInput(stereo44k);
        ASSERT_TRUE(writer->startWriting());
        const Segment segment{44100, {440, 660}, float32, 5 * 44100};
        const std::vector<std::uint8_t> bytes = encode(interleavedTones(segment.frequencies, 44100, segment.frames),
                                                       float32);
        double time = 0;
        for (const SampleBuffer& buffer : sampleBuffers(segment, bytes, 1000, time))
            ASSERT_TRUE(writer->append(buffer));
    }
    EXPECT_TRUE(file.isOpen());
    EXPECT_GT(fs::file_size(path), 0u);
}

TEST_F(AssetWriterTest, AFullDiskFailsTheWriterWithPlainWords)
{
    writing::TinyDisk disk(folder / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs was refused (needs root or CAP_SYS_ADMIN)";
    const OpenFile file(disk.path() / "full.m4a");
    const std::unique_ptr<AssetWriter> writer =
        writeSegments(file, stereo44k, {Segment{44100, {440, 660}, float32, 20 * 44100}});
    EXPECT_EQ(writer->status(), Status::failed);
    EXPECT_EQ(writer->error(), std::optional<std::string>(writing::diskFullSentence));
}

} // namespace
