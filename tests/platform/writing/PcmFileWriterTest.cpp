#include "WritingFixtures.h"

#include "FfmpegCheck.h"
#include "FfmpegHandles.h"
#include "FileUrl.h"
#include "platform/media/MediaError.h"
#include "platform/media/detail/PcmFileWriter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using media::MediaError;
using media::detail::PcmContainer;
using media::detail::PcmFileFormat;
using media::detail::PcmFileWriter;
using media::detail::TextTag;
using writing::fileBytes;
namespace fs = std::filesystem;

constexpr PcmContainer wav = PcmContainer::wav;
constexpr PcmContainer aiff = PcmContainer::aiff;
const char* const aiffTooLongSentence =
    "This audio is too long for an AIFF file, which holds at most 4 GB. Choose WAV instead.";

// A descriptor the test owns, as the writer expects of its caller.
class OutputFile {
public:
    explicit OutputFile(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        if (fd_ < 0)
            throw std::runtime_error("Could not create " + path.string() + ": " + std::strerror(errno));
    }
    ~OutputFile() { ::close(fd_); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

std::size_t inputSampleBytes(int bits) { return bits == 24 ? 4 : static_cast<std::size_t>(bits / 8); }

// Interleaved samples in the writer's input format, every bit pattern equally
// likely, so a swapped byte, a shifted channel or a wrong sign shows.
std::vector<std::uint8_t> randomSamples(const PcmFileFormat& format, std::int64_t frames, unsigned seed = 1)
{
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(format.channels)
                                      * inputSampleBytes(format.bits));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::generate(samples.begin(), samples.end(), [&] { return static_cast<std::uint8_t>(byte(random)); });
    return samples;
}

// What FFmpeg's decoder gives back for those samples: the same, except that at
// 24 bits only the top three bytes of each int32 survive.
std::vector<std::uint8_t> expectedDecoding(const PcmFileFormat& format, std::vector<std::uint8_t> samples)
{
    if (format.bits == 24) {
        for (std::size_t i = 0; i < samples.size(); i += 4) {
            std::uint32_t v;
            std::memcpy(&v, &samples[i], 4);
            v &= 0xFFFFFF00u;
            std::memcpy(&samples[i], &v, 4);
        }
    }
    return samples;
}

// Everything FFmpeg's demuxer and decoder make of a file.
struct ReadBack {
    std::string container;
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    std::string layout; // as av_channel_layout_describe puts it
    std::map<std::string, std::string> tags;
    std::vector<std::uint8_t> samples; // decoded, interleaved
    std::int64_t frames = 0;
};

ReadBack readBack(const fs::path& path)
{
    using namespace fixture;
    const std::string url = fileUrl(path);
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, url.c_str(), nullptr, nullptr), "opening " + path.string());
    InputContextPtr input(raw);
    check(avformat_find_stream_info(input.get(), nullptr), "reading stream info");
    if (input->nb_streams != 1)
        throw std::runtime_error("expected one stream");
    const AVCodecParameters& par = *input->streams[0]->codecpar;

    ReadBack out;
    out.container = input->iformat->name;
    out.codec = avcodec_get_name(par.codec_id);
    out.sampleRate = par.sample_rate;
    out.channels = par.ch_layout.nb_channels;
    char layout[256] = {};
    check(av_channel_layout_describe(&par.ch_layout, layout, sizeof layout), "describing the layout");
    out.layout = layout;
    for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(input->metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
        out.tags[e->key] = e->value;

    const AVCodec* codec = checkAllocated(avcodec_find_decoder(par.codec_id), "finding the decoder");
    CodecContextPtr decoder(checkAllocated(avcodec_alloc_context3(codec), "allocating the decoder"));
    check(avcodec_parameters_to_context(decoder.get(), &par), "configuring the decoder");
    check(avcodec_open2(decoder.get(), codec, nullptr), "opening the decoder");
    PacketPtr packet(checkAllocated(av_packet_alloc(), "allocating a packet"));
    FramePtr frame(checkAllocated(av_frame_alloc(), "allocating a frame"));
    const auto drain = [&] {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            check(got, "decoding");
            if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)))
                throw std::runtime_error("a PCM decoder gave planar samples");
            const auto sampleBytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
            const auto bytes = static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(out.channels)
                             * static_cast<std::size_t>(sampleBytes);
            out.samples.insert(out.samples.end(), frame->data[0], frame->data[0] + bytes);
            out.frames += frame->nb_samples;
            av_frame_unref(frame.get());
        }
    };
    for (int read; (read = av_read_frame(input.get(), packet.get())) != AVERROR_EOF;) {
        check(read, "reading a packet");
        check(avcodec_send_packet(decoder.get(), packet.get()), "sending a packet");
        av_packet_unref(packet.get());
        drain();
    }
    check(avcodec_send_packet(decoder.get(), nullptr), "flushing the decoder");
    drain();
    return out;
}

// Appends in pieces of uneven sizes, so that buffer edges and the encoders'
// block tails fall everywhere.
void appendInPieces(PcmFileWriter& writer, const PcmFileFormat& format, const std::vector<std::uint8_t>& samples)
{
    const std::size_t frameBytes = inputSampleBytes(format.bits) * static_cast<std::size_t>(format.channels);
    const auto frames = static_cast<std::int64_t>(samples.size() / frameBytes);
    const std::int64_t pieces[] = {1, 63, 4097, 1000003};
    std::int64_t done = 0;
    for (std::size_t i = 0; done < frames; ++i) {
        const std::int64_t n = std::min(frames - done, pieces[i % std::size(pieces)]);
        writer.append(samples.data() + done * frameBytes, n);
        done += n;
    }
}

std::optional<MediaError> failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const MediaError& e) {
        return e;
    }
    return std::nullopt;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t le64(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return le32(b, at) | static_cast<std::uint64_t>(le32(b, at + 4)) << 32;
}

std::string fourcc(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return {reinterpret_cast<const char*>(&b[at]), 4};
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

struct Chunk {
    std::size_t at;
    std::uint32_t size;
};

// The chunks of a RIFF, FORM or LIST body, walked by their sizes and pad bytes;
// throws unless the last one ends exactly where the body does.
std::map<std::string, Chunk> chunksIn(const std::vector<std::uint8_t>& b, std::size_t begin, std::size_t end,
                                      bool bigEndian)
{
    std::map<std::string, Chunk> chunks;
    std::size_t at = begin;
    while (at + 8 <= end) {
        const std::uint32_t size = bigEndian ? be32(b, at + 4) : le32(b, at + 4);
        chunks.emplace(fourcc(b, at), Chunk{at, size});
        at += 8 + std::size_t{size} + (size & 1);
    }
    if (at != end)
        throw std::runtime_error("the chunks overrun or fall short of their container");
    return chunks;
}

std::uint64_t sizeOnDisk(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw std::runtime_error("fstat failed");
    return static_cast<std::uint64_t>(info.st_size);
}

class PcmFileWriterTest : public ::TempFolderTest {
protected:
    void TearDown() override
    {
        PcmFileWriter::setSizeLimitForTesting(0);
        TempFolderTest::TearDown();
    }
};

struct FormatCase {
    const char* name;
    PcmFileFormat format;
    std::int64_t frames;
    const char* container;
    const char* codec;
    const char* layout;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class PcmFileWriterFormatTest : public PcmFileWriterTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PcmFileWriterFormatTest, FfmpegReadsBackTheFormatLayoutAndEverySample)
{
    const FormatCase& c = GetParam();
    const fs::path path = folder / (std::string(c.name) + (c.format.container == wav ? ".wav" : ".aiff"));
    const std::vector<std::uint8_t> samples = randomSamples(c.format, c.frames);
    {
        OutputFile file(path);
        PcmFileWriter writer(file.fd(), c.format);
        appendInPieces(writer, c.format, samples);
        writer.finish(c.frames);
    }

    const ReadBack back = readBack(path);
    EXPECT_EQ(back.container, c.container);
    EXPECT_EQ(back.codec, c.codec);
    EXPECT_EQ(back.sampleRate, c.format.sampleRate);
    EXPECT_EQ(back.channels, c.format.channels);
    EXPECT_EQ(back.layout, c.layout);
    EXPECT_EQ(back.frames, c.frames);
    EXPECT_TRUE(back.samples == expectedDecoding(c.format, samples)) << "decoded samples differ";
    EXPECT_TRUE(back.tags.empty()) << "tags nobody asked for, such as a software tag";
    EXPECT_EQ(fs::file_size(path), PcmFileWriter::fileSize(c.format, c.frames));
    EXPECT_EQ(fs::file_size(path) % 2, 0u) << "chunks end at even offsets";
}

constexpr std::uint64_t stereo = AV_CH_LAYOUT_STEREO;
constexpr std::uint64_t surround30 = AV_CH_LAYOUT_SURROUND;
constexpr std::uint64_t surround51 = AV_CH_LAYOUT_5POINT1;
constexpr std::uint64_t surround51Back = AV_CH_LAYOUT_5POINT1_BACK;
constexpr std::uint64_t surround71 = AV_CH_LAYOUT_7POINT1;

// Odd frame counts at 8 and 24 bits give odd-sized data, which needs a pad byte.
INSTANTIATE_TEST_SUITE_P(
    Formats, PcmFileWriterFormatTest,
    ::testing::Values(
        FormatCase{"WavU8Mono", {wav, 8000, 1, 8, 0}, 4001, "wav", "pcm_u8", "1 channels"},
        FormatCase{"WavS16Stereo", {wav, 44100, 2, 16, stereo}, 1500001, "wav", "pcm_s16le", "2 channels"},
        FormatCase{"WavS16StereoNoMask", {wav, 48000, 2, 16, 0}, 1001, "wav", "pcm_s16le", "2 channels"},
        FormatCase{"WavS24Stereo", {wav, 96000, 2, 24, stereo}, 1100001, "wav", "pcm_s24le", "stereo"},
        FormatCase{"WavS24MonoNoMask", {wav, 22050, 1, 24, 0}, 3001, "wav", "pcm_s24le", "1 channels"},
        FormatCase{"WavS32Surround51", {wav, 48000, 6, 32, surround51Back}, 20001, "wav", "pcm_s32le", "5.1"},
        FormatCase{"WavS16Surround30", {wav, 44100, 3, 16, surround30}, 20001, "wav", "pcm_s16le", "3.0"},
        FormatCase{"WavS16TenUnplaced", {wav, 44100, 10, 16, 0}, 5001, "wav", "pcm_s16le", "10 channels"},
        FormatCase{"WavU8ThreeUnplaced", {wav, 11025, 3, 8, 0}, 3001, "wav", "pcm_u8", "3 channels"},
        FormatCase{"WavS16LeftAndCentre",
                   {wav, 44100, 2, 16, AV_CH_FRONT_LEFT | AV_CH_FRONT_CENTER}, 1001, "wav", "pcm_s16le",
                   "2 channels (FL+FC)"},
        FormatCase{"AiffS8Mono", {aiff, 11025, 1, 8, 0}, 4001, "aiff", "pcm_s8", "1 channels"},
        FormatCase{"AiffS16Stereo", {aiff, 44100, 2, 16, stereo}, 1100001, "aiff", "pcm_s16be", "2 channels"},
        FormatCase{"AiffS24Stereo", {aiff, 192000, 2, 24, stereo}, 20001, "aiff", "pcm_s24be", "2 channels"},
        FormatCase{"AiffS24Mono", {aiff, 32000, 1, 24, 0}, 3001, "aiff", "pcm_s24be", "1 channels"},
        FormatCase{"AiffS32Surround51", {aiff, 48000, 6, 32, surround51}, 20001, "aiff", "pcm_s32be", "5.1(side)"},
        FormatCase{"AiffS16Surround71", {aiff, 88200, 8, 16, surround71}, 5001, "aiff", "pcm_s16be", "7.1"},
        FormatCase{"AiffS16TenUnplaced", {aiff, 7350, 10, 16, 0}, 5001, "aiff", "pcm_s16be", "10 channels"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TagCase {
    const char* name;
    PcmContainer container;
    std::map<std::string, std::string> expected;      // as FFmpeg's demuxer names them
    std::map<std::string, std::uint32_t> chunkSizes; // of some text chunks, as the format defines them
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class PcmFileWriterTagTest : public PcmFileWriterTest, public ::testing::WithParamInterface<TagCase> {};

// Odd and even lengths, non-ASCII text, an empty value and a key no container knows.
const std::vector<TextTag> allTags = {
    {"title", "Café ☕ Nights"},    {"genre", ""},         {"artist", "Ana"},
    {"album", "Tovo Sessions"},     {"album_artist", "Various"}, {"composer", "Ben"},
    {"date", "2024"},               {"comment", "Recorded live."}, {"genre", "Jazz"},
    {"copyright", "© 2024 Tovo"},   {"encoder", "TovoExtract 1.1"}, {"rating", "5"},
    {"title", "a second title"},
};

TEST_P(PcmFileWriterTagTest, FfmpegReadsTheTagsTheContainerHasFieldsFor)
{
    const TagCase& c = GetParam();
    const PcmFileFormat format{c.container, 44100, 2, 16, stereo};
    const fs::path path = folder / "tagged";
    const std::vector<std::uint8_t> samples = randomSamples(format, 999);
    {
        OutputFile file(path);
        PcmFileWriter writer(file.fd(), format, allTags);
        writer.append(samples.data(), 999);
        writer.finish(999);
    }

    const ReadBack back = readBack(path);
    EXPECT_EQ(back.tags, c.expected);
    EXPECT_EQ(back.frames, 999);
    EXPECT_TRUE(back.samples == samples) << "decoded samples differ";
    EXPECT_EQ(fs::file_size(path), PcmFileWriter::fileSize(format, 999, allTags));

    // FFmpeg forgives a text chunk's size; other readers may not.
    const std::vector<std::uint8_t> bytes = fileBytes(path);
    const bool bigEndian = c.container == aiff;
    ASSERT_EQ(bigEndian ? be32(bytes, 4) : le32(bytes, 4), bytes.size() - 8);
    std::map<std::string, Chunk> chunks = chunksIn(bytes, 12, bytes.size(), bigEndian);
    if (!bigEndian) {
        ASSERT_EQ(chunks.count("LIST"), 1u);
        const Chunk list = chunks.at("LIST");
        ASSERT_EQ(fourcc(bytes, list.at + 8), "INFO");
        chunks = chunksIn(bytes, list.at + 12, list.at + 8 + list.size, false);
    }
    for (const auto& [id, size] : c.chunkSizes) {
        ASSERT_EQ(chunks.count(id), 1u) << id;
        EXPECT_EQ(chunks.at(id).size, size) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, PcmFileWriterTagTest,
    ::testing::Values(TagCase{"Wav",
                              wav,
                              {{"title", "Café ☕ Nights"},
                               {"artist", "Ana"},
                               {"album", "Tovo Sessions"},
                               {"date", "2024"},
                               {"comment", "Recorded live."},
                               {"genre", "Jazz"},
                               {"copyright", "© 2024 Tovo"},
                               {"encoder", "TovoExtract 1.1"}},
                              // INFO text counts its NUL, not the pad byte after an odd count.
                              {{"INAM", std::strlen("Café ☕ Nights") + 1}, {"IART", 4}, {"IGNR", 5}}},
                      TagCase{"Aiff",
                              aiff,
                              {{"title", "Café ☕ Nights"},
                               {"author", "Ana"},
                               {"comment", "Recorded live."},
                               {"copyright", "© 2024 Tovo"}},
                              // AIFF text counts neither a NUL nor the pad byte.
                              {{"NAME", std::strlen("Café ☕ Nights")}, {"AUTH", 3}, {"ANNO", 14}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    std::int64_t limitBelowRiffSize; // how far the lowered limit sits under the file's RIFF size
    bool rf64;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class PcmFileWriterRf64Test : public PcmFileWriterTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PcmFileWriterRf64Test, AWavPastTheLimitBecomesRf64AndReadsInFull)
{
    const LimitCase& c = GetParam();
    // 24-bit mono with an odd count: the pad byte counts in the RIFF size but not in the data's.
    const PcmFileFormat format{wav, 48000, 1, 24, 0};
    const std::vector<TextTag> tags = {{"title", "Long"}};
    constexpr std::int64_t frames = 30001;
    const std::uint64_t size = PcmFileWriter::fileSize(format, frames, tags);
    PcmFileWriter::setSizeLimitForTesting(size - 8 - static_cast<std::uint64_t>(c.limitBelowRiffSize));
    EXPECT_TRUE(PcmFileWriter::fits(format, frames, tags));

    const fs::path path = folder / "long.wav";
    const std::vector<std::uint8_t> samples = randomSamples(format, frames);
    {
        OutputFile file(path);
        PcmFileWriter writer(file.fd(), format, tags);
        appendInPieces(writer, format, samples);
        writer.finish(frames);
    }

    const std::vector<std::uint8_t> bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), size);
    const std::size_t dataSizeAt = bytes.size() - 1 - 3 * frames - 4;
    ASSERT_EQ(fourcc(bytes, dataSizeAt - 4), "data");
    if (c.rf64) {
        EXPECT_EQ(fourcc(bytes, 0), "RF64");
        EXPECT_EQ(le32(bytes, 4), 0xFFFFFFFFu);
        EXPECT_EQ(fourcc(bytes, 12), "ds64");
        EXPECT_EQ(le32(bytes, 16), 28u);
        EXPECT_EQ(le64(bytes, 20), size - 8) << "RIFF size";
        EXPECT_EQ(le64(bytes, 28), 3u * frames) << "data size";
        EXPECT_EQ(le64(bytes, 36), static_cast<std::uint64_t>(frames)) << "sample count";
        EXPECT_EQ(le32(bytes, dataSizeAt), 0xFFFFFFFFu);
    } else {
        EXPECT_EQ(fourcc(bytes, 0), "RIFF");
        EXPECT_EQ(le32(bytes, 4), size - 8);
        EXPECT_EQ(fourcc(bytes, 12), "JUNK");
        EXPECT_EQ(le32(bytes, dataSizeAt), 3u * frames);
    }

    const ReadBack back = readBack(path);
    EXPECT_EQ(back.container, "wav");
    EXPECT_EQ(back.codec, "pcm_s24le");
    EXPECT_EQ(back.frames, frames);
    EXPECT_TRUE(back.samples == expectedDecoding(format, samples)) << "decoded samples differ";
    EXPECT_EQ(back.tags, (std::map<std::string, std::string>{{"title", "Long"}}));
}

INSTANTIATE_TEST_SUITE_P(Limits, PcmFileWriterRf64Test,
                         ::testing::Values(LimitCase{"AtTheLimit", 0, false}, LimitCase{"PastTheLimit", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::function<void(PcmFileWriter&, std::int64_t frame, const std::uint8_t* samples)> writeOneMore;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PcmFileWriterAiffLimitTest : public PcmFileWriterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PcmFileWriterAiffLimitTest, AnAiffIsRefusedBeforeItPassesTheLimit)
{
    const PcmFileFormat format{aiff, 44100, 2, 16, stereo};
    constexpr std::int64_t frames = 20000;
    PcmFileWriter::setSizeLimitForTesting(PcmFileWriter::fileSize(format, frames) - 8);
    EXPECT_TRUE(PcmFileWriter::fits(format, frames));
    EXPECT_FALSE(PcmFileWriter::fits(format, frames + 1));
    EXPECT_TRUE(PcmFileWriter::fits({wav, 44100, 2, 16, stereo}, frames + 1)) << "WAV goes on as RF64";

    const fs::path path = folder / "long.aiff";
    const std::vector<std::uint8_t> samples = randomSamples(format, frames + 1);
    OutputFile file(path);
    PcmFileWriter writer(file.fd(), format);
    writer.append(samples.data(), frames);
    const std::uint64_t sizeBefore = sizeOnDisk(file.fd());

    const std::optional<MediaError> refused =
        failureOf([&] { GetParam().writeOneMore(writer, frames, samples.data() + 4 * frames); });
    ASSERT_TRUE(refused);
    EXPECT_STREQ(refused->what(), aiffTooLongSentence);
    EXPECT_EQ(sizeOnDisk(file.fd()), sizeBefore) << "nothing of the refused samples was written";
    const std::optional<MediaError> finishing = failureOf([&] { writer.finish(frames); });
    ASSERT_TRUE(finishing) << "an AIFF that lost samples was finished as complete";
    EXPECT_STREQ(finishing->what(), aiffTooLongSentence);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, PcmFileWriterAiffLimitTest,
    ::testing::Values(
        RefusalCase{"Append", [](PcmFileWriter& w, std::int64_t, const std::uint8_t* s) { w.append(s, 1); }},
        RefusalCase{"WriteAt", [](PcmFileWriter& w, std::int64_t at, const std::uint8_t* s) { w.writeAt(at, s, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcmFileWriterTest, AnAiffUpToTheLimitIsComplete)
{
    const PcmFileFormat format{aiff, 44100, 2, 16, stereo};
    constexpr std::int64_t frames = 20000;
    PcmFileWriter::setSizeLimitForTesting(PcmFileWriter::fileSize(format, frames) - 8);
    const fs::path path = folder / "full.aiff";
    const std::vector<std::uint8_t> samples = randomSamples(format, frames);
    {
        OutputFile file(path);
        PcmFileWriter writer(file.fd(), format);
        writer.writeAt(0, samples.data(), frames);
        writer.finish(frames);
    }
    const ReadBack back = readBack(path);
    EXPECT_EQ(back.frames, frames);
    EXPECT_TRUE(back.samples == samples) << "decoded samples differ";
}

struct CutCase {
    const char* name;
    PcmFileFormat format;
    std::int64_t frames;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class PcmFileWriterCutTest : public PcmFileWriterTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(PcmFileWriterCutTest, FinishingCutsWhatLiesPastTheLastFrame)
{
    const CutCase& c = GetParam();
    const fs::path path = folder / "cut";
    const std::vector<std::uint8_t> samples = randomSamples(c.format, c.frames + 1000);
    {
        OutputFile file(path);
        PcmFileWriter writer(file.fd(), c.format);
        writer.append(samples.data(), c.frames + 1000);
        writer.finish(c.frames);
    }
    const std::vector<std::uint8_t> bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), PcmFileWriter::fileSize(c.format, c.frames));
    EXPECT_EQ(bytes.back(), 0) << "the pad byte after odd-sized data is a sample byte";
    const ReadBack back = readBack(path);
    EXPECT_EQ(back.frames, c.frames);
    const std::size_t kept = static_cast<std::size_t>(c.frames) * static_cast<std::size_t>(c.format.channels)
                           * inputSampleBytes(c.format.bits);
    EXPECT_TRUE(back.samples == expectedDecoding(c.format, {samples.begin(), samples.begin() + kept}));
}

// Odd-sized data, so the byte after the last frame must become the pad byte.
INSTANTIATE_TEST_SUITE_P(
    Formats, PcmFileWriterCutTest,
    ::testing::Values(CutCase{"Wav", {wav, 44100, 1, 24, 0}, 3001}, CutCase{"Aiff", {aiff, 44100, 3, 8, 0}, 3001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcmFileWriterTest, TheRealLimitIsFourGibibytesOfRiffOrFormSize)
{
    // 16-bit stereo: four bytes a frame, so 2^30 frames alone fill 4 GiB.
    const PcmFileFormat aiffFormat{aiff, 44100, 2, 16, stereo};
    const PcmFileFormat wavFormat{wav, 44100, 2, 16, stereo};
    constexpr std::int64_t fourGiBOfFrames = std::int64_t{1} << 30;
    EXPECT_TRUE(PcmFileWriter::fits(aiffFormat, fourGiBOfFrames - 64));
    EXPECT_FALSE(PcmFileWriter::fits(aiffFormat, fourGiBOfFrames));
    EXPECT_TRUE(PcmFileWriter::fits(wavFormat, fourGiBOfFrames));
    EXPECT_EQ(PcmFileWriter::fileSize(wavFormat, fourGiBOfFrames) - PcmFileWriter::fileSize(wavFormat, 0),
              std::uint64_t{1} << 32);
}

struct ThreadCase {
    const char* name;
    PcmFileFormat format;
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

class PcmFileWriterThreadTest : public PcmFileWriterTest, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(PcmFileWriterThreadTest, SegmentsWrittenFromSeveralThreadsMatchOneSequentialRun)
{
    const PcmFileFormat& format = GetParam().format;
    constexpr std::int64_t frames = 400001;
    const std::vector<std::uint8_t> samples = randomSamples(format, frames);
    const std::vector<TextTag> tags = {{"title", "Segments"}};
    const std::size_t frameBytes = inputSampleBytes(format.bits) * static_cast<std::size_t>(format.channels);
    {
        OutputFile file(folder / "sequential");
        PcmFileWriter writer(file.fd(), format, tags);
        writer.append(samples.data(), frames);
        writer.finish(frames);
    }

    // Segments of uneven lengths, taken by the threads in shuffled order.
    std::vector<std::pair<std::int64_t, std::int64_t>> segments;
    std::mt19937 random(7);
    for (std::int64_t at = 0; at < frames;) {
        const std::int64_t n = std::min<std::int64_t>(frames - at, std::uniform_int_distribution<>(1, 40000)(random));
        segments.emplace_back(at, n);
        at += n;
    }
    std::shuffle(segments.begin(), segments.end(), random);
    {
        OutputFile file(folder / "segmented");
        PcmFileWriter writer(file.fd(), format, tags);
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::vector<std::jthread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&] {
                try {
                    for (std::size_t i; (i = next++) < segments.size();) {
                        const auto [at, n] = segments[i];
                        writer.writeAt(at, samples.data() + static_cast<std::size_t>(at) * frameBytes, n);
                    }
                } catch (const std::exception&) {
                    failed = true;
                }
            });
        }
        threads.clear();
        ASSERT_FALSE(failed);
        writer.finish(frames);
    }

    EXPECT_TRUE(fileBytes(folder / "sequential") == fileBytes(folder / "segmented")) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(Formats, PcmFileWriterThreadTest,
                         ::testing::Values(ThreadCase{"WavS16Stereo", {wav, 44100, 2, 16, stereo}},
                                           ThreadCase{"WavS24Surround51", {wav, 48000, 6, 24, surround51}},
                                           ThreadCase{"AiffS8Mono", {aiff, 22050, 1, 8, 0}},
                                           ThreadCase{"AiffS32Surround30", {aiff, 48000, 3, 32, surround30}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcmFileWriterTest, TheFirstWriteFailureIsReportedByEveryLaterCall)
{
    const PcmFileFormat format{wav, 44100, 2, 16, stereo};
    const std::vector<std::uint8_t> samples = randomSamples(format, 2'000'000);
    OutputFile file(folder / "failing.wav");
    PcmFileWriter writer(file.fd(), format);
    // The same descriptor number, now open for reading only: every write fails with EBADF.
    const int readOnly = ::open((folder / "failing.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(::dup2(readOnly, file.fd()), 0);
    ::close(readOnly);

    const std::optional<MediaError> appending = failureOf([&] { writer.append(samples.data(), 2'000'000); });
    ASSERT_TRUE(appending);
    EXPECT_EQ(appending->reason(), MediaError::Reason::writeFailed) << appending->detail();
    EXPECT_STREQ(appending->what(), "The audio file couldn’t be saved.");
    for (const auto& later : std::vector<std::function<void()>>{
             [&] { writer.append(samples.data(), 1); },
             [&] { writer.writeAt(0, samples.data(), 1); },
             [&] { writer.finish(2'000'000); }}) {
        const std::optional<MediaError> again = failureOf(later);
        ASSERT_TRUE(again);
        EXPECT_STREQ(again->what(), appending->what());
        EXPECT_EQ(again->detail(), appending->detail());
    }
}

TEST_F(PcmFileWriterTest, AFullDiskIsReportedInPlainWords)
{
    writing::TinyDisk disk(folder / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs was refused (needs root or CAP_SYS_ADMIN)";
    const PcmFileFormat format{aiff, 44100, 2, 24, stereo};
    const std::vector<std::uint8_t> samples = randomSamples(format, 44100);
    OutputFile file(disk.path() / "full.aiff");
    PcmFileWriter writer(file.fd(), format);
    // Small appends stay in the buffer; finishing writes them out.
    writer.append(samples.data(), 44100);
    const std::optional<MediaError> finishing = failureOf([&] { writer.finish(44100); });
    ASSERT_TRUE(finishing) << "a second of audio reported as saved in 64 KiB";
    EXPECT_EQ(finishing->reason(), MediaError::Reason::diskFull) << finishing->detail();
    EXPECT_STREQ(finishing->what(), writing::diskFullSentence);
}

TEST_F(PcmFileWriterTest, AHeaderThatCantBeWrittenFailsAtOnce)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const std::optional<MediaError> opening = failureOf([&] { PcmFileWriter writer(full, {wav, 44100, 2, 16, 0}); });
    ::close(full);
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->reason(), MediaError::Reason::diskFull) << opening->detail();
    EXPECT_STREQ(opening->what(), writing::diskFullSentence);
}

struct UnsupportedCase {
    const char* name;
    PcmFileFormat format;
    const char* sentence;
};

void PrintTo(const UnsupportedCase& c, std::ostream* os) { *os << c.name; }

class PcmFileWriterUnsupportedTest : public PcmFileWriterTest,
                                     public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(PcmFileWriterUnsupportedTest, AFormatTheContainerCantStateIsRefused)
{
    const UnsupportedCase& c = GetParam();
    EXPECT_FALSE(PcmFileWriter::fits(c.format, 0));
    OutputFile file(folder / "refused");
    const std::optional<MediaError> opening = failureOf([&] { PcmFileWriter writer(file.fd(), c.format); });
    ASSERT_TRUE(opening);
    EXPECT_STREQ(opening->what(), c.sentence);
    EXPECT_EQ(sizeOnDisk(file.fd()), 0u) << "a header was written for a format that was refused";
}

const char* const notWav = "This audio format isn’t supported.";
const char* const notAiff = "This audio format isn’t supported.";

INSTANTIATE_TEST_SUITE_P(
    Formats, PcmFileWriterUnsupportedTest,
    ::testing::Values(UnsupportedCase{"TwelveBits", {wav, 44100, 2, 12, 0}, notWav},
                      UnsupportedCase{"NoRate", {aiff, 0, 2, 16, 0}, notAiff},
                      UnsupportedCase{"NoChannels", {wav, 44100, 0, 16, 0}, notWav},
                      UnsupportedCase{"MoreChannelsThanAiffCounts", {aiff, 44100, 32768, 8, 0}, notAiff},
                      UnsupportedCase{"FrameWiderThanWavCounts", {wav, 44100, 32768, 16, 0}, notWav},
                      UnsupportedCase{"MaskForOtherChannelCount", {wav, 44100, 3, 16, stereo}, notWav},
                      UnsupportedCase{"MaskBeyondKnownSpeakers", {aiff, 44100, 1, 16, AV_CH_STEREO_LEFT}, notAiff}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
