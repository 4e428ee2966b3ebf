#include "AudioAnalysis.h"
#include "platform/media/AudioConverter.h"

#include <gtest/gtest.h>

#include <utility>

#include <limits>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using media::AudioConverter;
using media::AudioFormat;
using media::CommonFormat;
using media::PcmBuffer;
using media::StreamDescription;
using InputStatus = AudioConverter::InputStatus;
using OutputStatus = AudioConverter::OutputStatus;

using Channels = std::vector<std::vector<float>>;

AudioFormat formatOf(CommonFormat common, double rate, int channels, bool interleaved = true)
{
    StreamDescription d{rate, channels, true};
    d.isNonInterleaved = !interleaved;
    switch (common) {
    case CommonFormat::pcmFloat32:
        d.bitsPerChannel = 32;
        d.isFloat = true;
        break;
    case CommonFormat::pcmFloat64:
        d.bitsPerChannel = 64;
        d.isFloat = true;
        break;
    case CommonFormat::pcmInt16:
        d.bitsPerChannel = 16;
        break;
    case CommonFormat::pcmInt32:
        d.bitsPerChannel = 32;
        break;
    case CommonFormat::other:
        d.bitsPerChannel = 24;
        break;
    }
    return AudioFormat::fromStreamDescription(d).value();
}

// The sample of channel c at frame f, whatever the layout.
template <typename T>
T& at(PcmBuffer& b, std::size_t f, int c)
{
    if (b.format().isInterleaved())
        return reinterpret_cast<T*>(b.plane(0))[f * static_cast<std::size_t>(b.format().channels()) + static_cast<std::size_t>(c)];
    return reinterpret_cast<T*>(b.plane(c))[f];
}

void put(PcmBuffer& b, std::size_t f, int c, double v)
{
    switch (b.format().commonFormat()) {
    case CommonFormat::pcmFloat32:
        at<float>(b, f, c) = static_cast<float>(v);
        break;
    case CommonFormat::pcmFloat64:
        at<double>(b, f, c) = v;
        break;
    case CommonFormat::pcmInt16:
        at<std::int16_t>(b, f, c) = static_cast<std::int16_t>(std::lround(v * 32767));
        break;
    case CommonFormat::pcmInt32:
        at<std::int32_t>(b, f, c) = static_cast<std::int32_t>(std::lround(v * 2147483647.0));
        break;
    case CommonFormat::other:
        FAIL();
    }
}

// Tone frequencies per channel as the fixture uses for track 0.
double toneOf(int channel) { return 300.0 + 200.0 * channel; }

// Chunks of varying size, one sine per channel, continuous across chunks.
std::vector<PcmBuffer> toneChunks(const AudioFormat& format, std::size_t totalFrames, const std::vector<double>& amplitude)
{
    std::vector<PcmBuffer> chunks;
    const std::uint32_t sizes[] = {1, 37, 480, 1024, 5, 2048, 333};
    std::size_t done = 0;
    for (std::size_t i = 0; done < totalFrames; ++i) {
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(sizes[i % std::size(sizes)], totalFrames - done));
        PcmBuffer b = PcmBuffer::make(format, n).value();
        b.setFrameLength(n);
        for (std::uint32_t f = 0; f < n; ++f)
            for (int c = 0; c < format.channels(); ++c)
                put(b, f, c,
                    amplitude[static_cast<std::size_t>(c)]
                        * std::sin(2 * std::numbers::pi * toneOf(c) * static_cast<double>(done + f) / format.sampleRate()));
        chunks.push_back(std::move(b));
        done += n;
    }
    return chunks;
}

void append(Channels& out, PcmBuffer& b)
{
    out.resize(static_cast<std::size_t>(b.format().channels()));
    for (std::uint32_t f = 0; f < b.frameLength(); ++f)
        for (int c = 0; c < b.format().channels(); ++c)
            out[static_cast<std::size_t>(c)].push_back(at<float>(b, f, c));
}

// Feeds each chunk as the engine does, one haveData then noDataNow, then a
// final endOfStream, calling again whenever the output came back full.
Channels convertAll(AudioConverter& converter, const std::vector<PcmBuffer>& chunks, std::uint32_t fixedCapacity = 0)
{
    Channels out;
    std::string error;
    const double ratio = converter.outputFormat().sampleRate() / converter.inputFormat().sampleRate();
    for (const PcmBuffer& chunk : chunks) {
        std::uint32_t capacity = fixedCapacity
            ? fixedCapacity
            : static_cast<std::uint32_t>(std::ceil(chunk.frameLength() * ratio)) + 256;
        PcmBuffer buffer = PcmBuffer::make(converter.outputFormat(), capacity).value();
        bool given = false;
        auto block = [&](InputStatus& status) -> const PcmBuffer* {
            if (given) {
                status = InputStatus::noDataNow;
                return nullptr;
            }
            given = true;
            status = InputStatus::haveData;
            return &chunk;
        };
        for (;;) {
            OutputStatus status = converter.convert(buffer, &error, block);
            EXPECT_NE(status, OutputStatus::error) << error;
            EXPECT_NE(status, OutputStatus::endOfStream);
            if (status == OutputStatus::error)
                return out;
            append(out, buffer);
            if (status == OutputStatus::inputRanDry || buffer.frameLength() < buffer.frameCapacity())
                break;
        }
    }
    PcmBuffer flush = PcmBuffer::make(converter.outputFormat(), fixedCapacity ? fixedCapacity : 4096).value();
    auto end = [](InputStatus& status) -> const PcmBuffer* {
        status = InputStatus::endOfStream;
        return nullptr;
    };
    for (int calls = 0; calls < 1000; ++calls) {
        OutputStatus status = converter.convert(flush, &error, end);
        EXPECT_NE(status, OutputStatus::error) << error;
        if (status == OutputStatus::error)
            break;
        append(out, flush);
        if (status == OutputStatus::endOfStream)
            break;
    }
    return out;
}

// ---------------------------------------------------------------------------

struct RateCase {
    const char* name;
    CommonFormat inType;
    bool inInterleaved;
    double inRate;
    double outRate;
    std::uint32_t outCapacity; // 0: sized as the engine sizes it
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class ConverterRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(ConverterRateTest, StreamFedInPiecesConvertsAsAWhole)
{
    const RateCase& c = GetParam();
    const AudioFormat in = formatOf(c.inType, c.inRate, 2, c.inInterleaved);
    const AudioFormat out = AudioFormat::float32Interleaved(c.outRate, 2);
    const std::size_t inFrames = static_cast<std::size_t>(c.inRate); // one second
    std::vector<PcmBuffer> pieces = toneChunks(in, inFrames, {0.5, 0.5});

    auto converter = AudioConverter::make(in, out);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->inputFormat(), in);
    EXPECT_EQ(converter->outputFormat(), out);
    Channels converted = convertAll(*converter, pieces, c.outCapacity);

    ASSERT_EQ(converted.size(), 2u);
    EXPECT_NEAR(static_cast<double>(converted[0].size()), inFrames * c.outRate / c.inRate, 4.0);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(fixture::dominantFrequency(converted[static_cast<std::size_t>(ch)], static_cast<int>(c.outRate)),
                    toneOf(ch), 2.0);

    // Losing the filter history or a held-back frame at a piece boundary would make the two differ.
    std::vector<PcmBuffer> whole = toneChunks(in, inFrames, {0.5, 0.5});
    PcmBuffer single = PcmBuffer::make(in, static_cast<std::uint32_t>(inFrames)).value();
    single.setFrameLength(static_cast<std::uint32_t>(inFrames));
    std::size_t at = 0;
    for (const PcmBuffer& piece : whole) {
        const std::size_t bytes = piece.frameLength() * static_cast<std::size_t>(in.bytesPerFrame());
        for (int p = 0; p < piece.planeCount(); ++p)
            std::memcpy(single.plane(p) + at * static_cast<std::size_t>(in.bytesPerFrame()), piece.plane(p), bytes);
        at += piece.frameLength();
    }
    std::vector<PcmBuffer> one;
    one.push_back(std::move(single));
    auto reference = AudioConverter::make(in, out);
    Channels expected = convertAll(*reference, one);
    ASSERT_EQ(expected[0].size(), converted[0].size());
    for (int ch = 0; ch < 2; ++ch) {
        double worst = 0;
        for (std::size_t f = 0; f < expected[0].size(); ++f)
            worst = std::max(worst, std::abs(double(expected[ch][f]) - converted[ch][f]));
        EXPECT_LT(worst, 1e-5) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Case, ConverterRateTest,
    ::testing::Values(RateCase{"Float48kTo44k", CommonFormat::pcmFloat32, true, 48000, 44100, 0},
                      RateCase{"Int16At44kTo48k", CommonFormat::pcmInt16, true, 44100, 48000, 0},
                      RateCase{"Int32PlanarTo96k", CommonFormat::pcmInt32, false, 48000, 96000, 0},
                      RateCase{"Float64PlanarSameRate", CommonFormat::pcmFloat64, false, 48000, 48000, 0},
                      RateCase{"SmallOutputHoldsInputBack", CommonFormat::pcmFloat32, true, 48000, 44100, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

struct MixCase {
    const char* name;
    int inChannels;
    int outChannels;
    // Lowest RMS any output channel may have, as a share of one input channel's RMS.
    double minShare;
    // For each output channel, the input channel whose tone must dominate it (-1: any).
    std::vector<int> dominant;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class ConverterMixTest : public ::testing::TestWithParam<MixCase> {};

TEST_P(ConverterMixTest, EveryOutputChannelCarriesTheMix)
{
    const MixCase& c = GetParam();
    const AudioFormat in = AudioFormat::float32Interleaved(48000, c.inChannels);
    const AudioFormat out = AudioFormat::float32Interleaved(48000, c.outChannels);
    // The side channels are quieter so that each front channel stays the strongest tone in its side of a downmix.
    std::vector<double> amplitude(static_cast<std::size_t>(c.inChannels), 0.2);
    for (int ch = 0; ch < std::min(c.inChannels, 2); ++ch)
        amplitude[static_cast<std::size_t>(ch)] = 0.5;
    auto converter = AudioConverter::make(in, out);
    ASSERT_TRUE(converter);
    Channels converted = convertAll(*converter, toneChunks(in, 24000, amplitude));

    ASSERT_EQ(static_cast<int>(converted.size()), c.outChannels);
    const double inputRms = 0.5 / std::sqrt(2.0);
    for (int o = 0; o < c.outChannels; ++o) {
        const auto& samples = converted[static_cast<std::size_t>(o)];
        EXPECT_NEAR(static_cast<double>(samples.size()), 24000.0, 1.0);
        EXPECT_GE(fixture::rms(samples), c.minShare * inputRms) << "output channel " << o;
        int source = c.dominant.at(static_cast<std::size_t>(o));
        if (source >= 0) {
            EXPECT_NEAR(fixture::dominantFrequency(samples, 48000), toneOf(source), 2.0) << "output channel " << o;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Case, ConverterMixTest,
    ::testing::Values(MixCase{"SurroundToStereo", 6, 2, 0.6, {0, 1}}, MixCase{"MonoToStereo", 1, 2, 0.7, {0, 0}},
                      MixCase{"StereoToMono", 2, 1, 0.6, {-1}}, MixCase{"ThreeToStereo", 3, 2, 0.9, {0, 1}},
                      MixCase{"StereoToSurround", 2, 6, 0.0, {0, 1, -1, -1, -1, -1}},
                      MixCase{"NineToStereo", 9, 2, 0.2, {0, 1}}, MixCase{"TwoToNine", 2, 9, 0.9,
                      {0, 1, 0, 1, 0, 1, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(AudioConverterTest, InputThatHasNothingYetRunsDry)
{
    auto converter = AudioConverter::make(AudioFormat::float32Interleaved(48000, 2),
                                          AudioFormat::float32Interleaved(44100, 2));
    ASSERT_TRUE(converter);
    PcmBuffer out = PcmBuffer::make(converter->outputFormat(), 512).value();
    std::string error;
    auto nothing = [](InputStatus& status) -> const PcmBuffer* {
        status = InputStatus::noDataNow;
        return nullptr;
    };
    EXPECT_EQ(converter->convert(out, &error, nothing), OutputStatus::inputRanDry);
    EXPECT_EQ(out.frameLength(), 0u);
}

TEST(AudioConverterTest, InputOfAnotherFormatIsAnError)
{
    auto converter = AudioConverter::make(AudioFormat::float32Interleaved(48000, 2),
                                          AudioFormat::float32Interleaved(44100, 2));
    ASSERT_TRUE(converter);
    PcmBuffer out = PcmBuffer::make(converter->outputFormat(), 512).value();
    PcmBuffer wrong = PcmBuffer::make(AudioFormat::float32Interleaved(44100, 2), 64).value();
    wrong.setFrameLength(64);
    std::string error;
    auto block = [&](InputStatus& status) -> const PcmBuffer* {
        status = InputStatus::haveData;
        return &wrong;
    };
    EXPECT_EQ(converter->convert(out, &error, block), OutputStatus::error);
    EXPECT_FALSE(error.empty());
}

TEST(AudioConverterTest, DamagedFloatIsCleanedButPeaksPastFullScaleKept)
{
    // Same rate and layout, float to 16-bit and float to float: only the sample type changes.
    const AudioFormat in = AudioFormat::float32Interleaved(48000, 1);
    const std::vector<float> samples{1.5f, -1.2f, std::nanf(""), std::numeric_limits<float>::infinity(), 1e30f, 0.25f};
    PcmBuffer source = PcmBuffer::make(in, static_cast<std::uint32_t>(samples.size())).value();
    std::memcpy(source.plane(0), samples.data(), samples.size() * sizeof(float));
    source.setFrameLength(static_cast<std::uint32_t>(samples.size()));

    auto converter = AudioConverter::make(in, in);
    ASSERT_TRUE(converter);
    PcmBuffer out = PcmBuffer::make(in, 64).value();
    bool supplied = false;
    auto once = [&](InputStatus& status) -> const PcmBuffer* {
        status = supplied ? InputStatus::endOfStream : InputStatus::haveData;
        return std::exchange(supplied, true) ? nullptr : &source;
    };
    ASSERT_NE(converter->convert(out, nullptr, once), OutputStatus::error);
    ASSERT_EQ(out.frameLength(), samples.size());
    const auto* got = reinterpret_cast<const float*>(out.plane(0));
    // A legitimate peak a little past full scale stays for the encoder; NaN is
    // silence; infinities and absurd levels stop at the float sample limit.
    EXPECT_FLOAT_EQ(got[0], 1.5f);
    EXPECT_FLOAT_EQ(got[1], -1.2f);
    EXPECT_FLOAT_EQ(got[2], 0.0f);
    EXPECT_FLOAT_EQ(got[3], 32.0f);
    EXPECT_FLOAT_EQ(got[4], 32.0f);
    EXPECT_FLOAT_EQ(got[5], 0.25f);
}

TEST(AudioConverterTest, FormatsItCannotTakeAreRefused)
{
    const AudioFormat packed24 = formatOf(CommonFormat::other, 48000, 2);
    const AudioFormat f32 = AudioFormat::float32Interleaved(48000, 2);
    EXPECT_FALSE(AudioConverter::make(packed24, f32));
    EXPECT_FALSE(AudioConverter::make(f32, packed24));
}

} // namespace
